// Reading one request from a connection's bytes: Beast's parser fed from a bounded read
// buffer, with the limits on the head, on a chunk's extension and on a trailer section, the
// checks beside the parser (request_head_checks.h), and what a read that fails is answered.
// No socket and no timer: the connection reads into buffer() and asks what the bytes make
// of the request so far; one reader per connection, used on the connection's thread only.
#pragma once

#include "http/server/buffer_pool.h"
#include "http/server/request_body.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace portico::http::server_detail {

// A request head (request line and headers) beyond this is answered 431; so is a trailer
// section beyond it.
inline constexpr std::uint32_t header_limit = 8 * 1024;
// A chunk extension beyond this is answered 400.
inline constexpr std::size_t chunk_extension_limit = std::size_t{4} * 1024;
// The most the read buffer holds: what the parser has not consumed yet (a head, a chunk
// header line, a trailer section) never needs more.
inline constexpr std::size_t read_buffer_limit = std::size_t{64} * 1024;

// Why a request could not be read: the status it is answered with (and the connection
// closed after), or 0 when there is nobody to answer (the peer left, the socket failed) and
// the request is reported lost.
struct read_failure {
  unsigned status = 0;
  std::string reason;
  std::string_view extra_headers = {};  // whole header lines, for the answer
};

// What the bytes buffered so far make of the request under way.
struct read_step {
  enum class kind {
    more,    // read more into buffer() (up to read_room() bytes), then ask again
    idle,    // an empty line was all there was: wait for a request as an idle connection
    head,    // the head is complete: check_head(), then the body if there is one
    done,    // the request is complete: take_message()
    failed,  // failure says how it is answered
  };
  kind what = kind::more;
  read_failure failure = {};
};

class request_reader {
 public:
  using message_type = boost::beast::http::request<boost::beast::http::string_body>;

  // The read buffer: small ones from a pool (when the reader is given one).
  using buffer_type = boost::beast::basic_flat_buffer<pooled_allocator<char>>;

  // Pool: where the read buffer's small blocks come from; without one, the heap.
  explicit request_reader(std::size_t max_body, buffer_pool* pool = nullptr);
  request_reader(const request_reader&) = delete;
  request_reader& operator=(const request_reader&) = delete;

  // The bytes read and not yet consumed by the parser; the connection reads into it (an
  // idle connection too, before a request has begun).
  buffer_type& buffer() { return buffer_; }
  std::string_view buffered() const {
    return {static_cast<const char*>(buffer_.data().data()), buffer_.size()};
  }
  // How much the next read of a request under way may add (0 once the buffer is full).
  std::size_t read_room() const;
  // The same once the head is read: as much as the body has brought so far, no more than
  // is still to come, within the buffer's limit; a large body arrives in a few large
  // reads, and an announced one that does not come costs no more than a short one.
  std::size_t body_read_room() const;

  // Begins a request: a new parser, nothing of its head counted yet.
  void begin();
  // Lets go of the parser (the request is answered or taken); the buffer stays.
  void end() { parser_.reset(); }
  // Whether a request is under way and any byte of it has arrived.
  bool request_begun() const { return parser_ && head_bytes_ + buffer_.size() > 0; }

  // Feeds the buffered bytes to the parser, counting every byte of the head against the
  // limit however its lines are made up. Steps: more, idle, head or failed.
  read_step parse_head();
  // What the connection refuses in a complete head beside the parser: the target form, a
  // method not served (405), a Transfer-Encoding not ending in chunked, the Host field, a
  // Content-Length beyond the machine's memory. None when the request may go on.
  std::optional<read_failure> check_head() const;
  // Whether the request, its head read, is already complete (no body).
  bool is_done() const { return parser_->is_done(); }
  // Whether the client waits for "100 Continue" before it sends the body.
  bool expects_continue() const;
  // Feeds the buffered body bytes to the parser (as much as it takes per call). Steps:
  // more, done or failed.
  read_step parse_body();
  // The peer has closed: the request is done if its body ran to the end of the stream.
  // Steps: done or failed.
  read_step finish_at_eof();
  // What a read that failed with Error is answered (one row of a table per error).
  read_failure failure_of(boost::beast::error_code error) const;
  // The complete request; the parser goes with it.
  message_type take_message();

 private:
  using parser_type = boost::beast::http::request_parser<request_body>;

  // The parser's hook for each chunk header: bounds its extension and, at the last chunk,
  // the trailer section.
  void on_chunk_header(std::uint64_t size, boost::beast::string_view extensions,
                       boost::beast::error_code& ec);
  // Whether the unparsed bytes (a line too long for the buffer) are a trailer section.
  bool in_trailer() const;

  std::size_t max_body_;
  // Bounded: a chunk header line or a trailer section that never ends cannot grow it.
  buffer_type buffer_;
  std::unique_ptr<parser_type> parser_;
  // Of the request under way, consumed by the parser (never past header_limit and one
  // buffer more).
  std::uint32_t head_bytes_ = 0;
  bool empty_line_skipped_ = false;  // before the request under way
  // Why the last chunk's hook refused the trailer: seldom there, so it takes a pointer's
  // room in every connection, not a string's.
  std::unique_ptr<std::string> refusal_;
  // What the parser calls for each chunk header (it keeps a reference): a pointer's
  // worth, where a std::function would cost every connection more.
  struct chunk_header_hook {
    request_reader* reader;
    void operator()(std::uint64_t size, boost::beast::string_view extensions,
                    boost::beast::error_code& ec) const {
      reader->on_chunk_header(size, extensions, ec);
    }
  };
  chunk_header_hook chunk_header_hook_{this};
};

}  // namespace portico::http::server_detail
