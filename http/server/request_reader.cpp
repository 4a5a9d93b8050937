#include "http/server/request_reader.h"

#include "http/server/request_head_checks.h"

#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/system/errc.hpp>

#include <algorithm>
#include <array>
#include <new>
#include <utility>

namespace portico::http::server_detail {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

std::string head_over_limit(std::size_t) {
  return "request head over " + std::to_string(header_limit) + " bytes";
}
std::string trailer_over_limit(std::size_t) {
  return "trailer section over " + std::to_string(header_limit) + " bytes";
}
std::string closed_early(std::size_t) {
  return "closed by the peer before the request was complete";
}
std::string body_over_limit(std::size_t max_body) {
  return "body over the limit of " + std::to_string(max_body) + " bytes";
}
std::string chunk_line_over_limit(std::size_t) {
  return "chunk header line over " + std::to_string(read_buffer_limit) + " bytes";
}
std::string chunk_extension_over_limit(std::size_t) {
  return "chunk extension over " + std::to_string(chunk_extension_limit) + " bytes, or malformed";
}
std::string out_of_memory(std::size_t) { return "out of memory for the request's body"; }

// When a row of the failure table applies beside its error.
enum class failure_when {
  always,
  head_read,   // the parser has the whole head: the failure is in the body or the trailer
  in_trailer,  // the unparsed bytes are a trailer section
};

// What a read that failed with Error (or an error equivalent to it) is answered: Status
// (0: nobody to answer, the request is reported lost) and the reason, given the body limit.
struct failure_row {
  beast::error_code error;
  failure_when when;
  unsigned status;
  std::string (*reason)(std::size_t max_body);
};

// The first row whose error and condition match wins.
const std::array<failure_row, 9>& failure_table() {
  static const std::array<failure_row, 9> rows{{
      {bhttp::error::end_of_stream, failure_when::always, 0, closed_early},
      {bhttp::error::partial_message, failure_when::always, 0, closed_early},
      // After the head, a trailer section over the limit (the last chunk's hook found it).
      {bhttp::error::header_limit, failure_when::head_read, 431, trailer_over_limit},
      {bhttp::error::header_limit, failure_when::always, 431, head_over_limit},
      {bhttp::error::body_limit, failure_when::always, 413, body_over_limit},
      // A chunk header line or a trailer section longer than the buffer.
      {bhttp::error::buffer_overflow, failure_when::in_trailer, 431, trailer_over_limit},
      {bhttp::error::buffer_overflow, failure_when::always, 400, chunk_line_over_limit},
      {bhttp::error::bad_chunk_extension, failure_when::always, 400, chunk_extension_over_limit},
      // A body's memory that could not be had (the system's error, not the parser's).
      {make_error_code(boost::system::errc::not_enough_memory), failure_when::always, 500,
       out_of_memory},
  }};
  return rows;
}

}  // namespace

request_reader::request_reader(std::size_t max_body, buffer_pool* pool)
    : max_body_(max_body), buffer_(read_buffer_limit, pooled_allocator<char>(pool)) {}

std::size_t request_reader::read_room() const {
  return beast::read_size(buffer_, read_buffer_limit);
}

std::size_t request_reader::body_read_room() const {
  const std::size_t room = read_room();
  if (room == 0) return 0;
  // The reads grow with the body that has arrived, up to what the head announced is left
  // and what the buffer holds: a head that announces megabytes and sends a byte keeps a
  // small buffer, a body that does come reaches the largest reads after a few.
  std::uint64_t grown = std::min(parser_->get().body().size(), read_buffer_limit - buffer_.size());
  if (const auto remaining = parser_->content_length_remaining())
    grown = std::min(grown, *remaining);
  return std::max(room, static_cast<std::size_t>(grown));
}

void request_reader::begin() {
  parser_ = std::make_unique<parser_type>();
  parser_->header_limit(header_limit);
  parser_->body_limit(max_body_);
  parser_->on_chunk_header(chunk_header_hook_);
  head_bytes_ = 0;
}

read_step request_reader::parse_head() {
  using kind = read_step::kind;
  const auto refused = [](unsigned status, std::string reason) {
    return read_step{kind::failed, read_failure{status, std::move(reason)}};
  };
  while (buffer_.size() > 0) {
    const std::string_view data = buffered();
    if (head_bytes_ == 0) {
      // Before the request line: one empty line is taken as the end of the one before
      // (a client's stray CR LF after a body); a second in a row is not HTTP.
      const std::optional<std::size_t> empty_line = empty_line_at(data);
      if (!empty_line) break;
      if (*empty_line > 0) {
        if (empty_line_skipped_)
          return refused(400, "more than one empty line before the request line");
        empty_line_skipped_ = true;
        buffer_.consume(*empty_line);
        // Nothing more yet: the connection waits as an idle one does.
        if (buffer_.size() == 0) return {kind::idle};
        continue;
      }
      const request_line_version version = check_request_line_version(data);
      if (version.refusal) return refused(version.refusal->status, version.refusal->reason);
      // A later minor version of HTTP/1 is read as 1.1, which the parser knows.
      if (version.minor_at) static_cast<char*>(buffer_.data().data())[*version.minor_at] = '1';
    }
    // The parser would join a folded line to the field before, unseen: a folded
    // Transfer-Encoding would frame the body otherwise than a proxy in front of us does.
    if (holds_folded_line(data, head_bytes_ == 0))
      return refused(400, "folded header line (a line beginning with white space)");
    beast::error_code ec;
    std::size_t used = 0;
    try {
      used = parser_->put(buffer_.data(), ec);
    } catch (const std::bad_alloc&) {
      return refused(500, "out of memory reading the request head");
    }
    buffer_.consume(used);
    head_bytes_ += static_cast<std::uint32_t>(used);
    if (head_bytes_ > header_limit) return refused(431, head_over_limit(max_body_));
    if (ec == bhttp::error::need_more) break;
    if (ec) return {kind::failed, failure_of(ec)};
    if (parser_->is_header_done()) {
      empty_line_skipped_ = false;  // the next request may have one again
      return {kind::head};
    }
    if (used == 0) break;
  }
  if (head_bytes_ + buffer_.size() > header_limit) return refused(431, head_over_limit(max_body_));
  return {kind::more};
}

std::optional<read_failure> request_reader::check_head() const {
  auto const& request = parser_->get();
  auto const method = request.method();
  // Before the method: "*" is a target for OPTIONS only, which is answered 405 as any
  // method not served is.
  if (auto refusal = check_target_form(request.method_string(), request.target()))
    return read_failure{refusal->status, std::move(refusal->reason)};
  if (method != bhttp::verb::get && method != bhttp::verb::head && method != bhttp::verb::post)
    return read_failure{405, "method " + std::string(request.method_string()) + " not allowed",
                        "Allow: GET, HEAD, POST\r\n"};
  // A Transfer-Encoding whose last coding is not chunked leaves the body's length unknown:
  // reading on would take the body's bytes for the next request.
  if (request.count(bhttp::field::transfer_encoding) > 0 && !parser_->chunked())
    return read_failure{400, "Transfer-Encoding does not end in chunked"};
  if (request.count(bhttp::field::host) > 1) return read_failure{400, "more than one Host field"};
  // No Host at all is taken: simple devices leave it out.
  if (auto const host = request.find(bhttp::field::host); host != request.end())
    if (auto refusal = check_host_value(host->value()))
      return read_failure{refusal->status, std::move(refusal->reason)};
  // A body that could never be held is refused before a byte of it is awaited.
  if (const auto length = parser_->content_length();
      length && *length > request_body::physical_memory())
    return read_failure{
        413, "Content-Length " + std::to_string(*length) + " beyond this machine's memory"};
  return std::nullopt;
}

bool request_reader::expects_continue() const {
  auto const& request = parser_->get();
  return request.version() >= 11 && beast::iequals(request[bhttp::field::expect], "100-continue");
}

void request_reader::on_chunk_header(std::uint64_t size, beast::string_view extensions,
                                     beast::error_code& ec) {
  if (extensions.size() > chunk_extension_limit) {
    ec = bhttp::error::bad_chunk_extension;
    return;
  }
  if (size != 0) return;
  // The last chunk: the parser has the whole trailer section in the buffer. The extension
  // lies in the buffer too, right before the CR LF that ends the last chunk's line (the
  // buffer may begin chunks earlier: the parser takes several in one go).
  const std::string_view data = buffered();
  const char* const line_end_at = extensions.data() + extensions.size();
  if (line_end_at < data.data() || line_end_at > data.data() + data.size()) return;
  const auto line_end = static_cast<std::size_t>(line_end_at - data.data());
  const std::size_t section_end = data.find("\r\n\r\n", line_end);
  if (section_end != std::string_view::npos && section_end - line_end > header_limit) {
    ec = bhttp::error::header_limit;
    return;
  }
  if (auto fault = trailer_fault(data.substr(std::min(data.size(), line_end + 2)))) {
    refusal_ = std::make_unique<std::string>(std::move(*fault));
    ec = bhttp::error::bad_chunk;
  }
}

read_step request_reader::parse_body() {
  using kind = read_step::kind;
  // The parser takes as much as it can per call: what it leaves over is then a chunk's
  // line (or the last chunk with its trailer) it waits to see whole.
  parser_->eager(true);
  while (buffer_.size() > 0 && !parser_->is_done()) {
    beast::error_code ec;
    const std::size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec && ec != bhttp::error::need_more) {
      // The last chunk's hook found a trailer line the parser would read otherwise.
      if (refusal_) return {kind::failed, {400, std::move(*std::exchange(refusal_, nullptr))}};
      // The parser reads a bare LF into the chunk line it belongs to: say what it was.
      if (ec == bhttp::error::bad_chunk || ec == bhttp::error::bad_chunk_extension)
        if (auto fault = chunk_lines_fault(buffered()))
          return {kind::failed, {400, std::move(*fault)}};
      return {kind::failed, failure_of(ec)};
    }
    if (parser_->is_done()) break;
    if (!ec && used > 0) continue;
    // Waiting for more: a line end the parser would wait on for good (it looks for CR LF
    // only) is refused now.
    if (parser_->chunked() && buffer_.size() > 0)
      if (auto fault = chunk_lines_fault(buffered()))
        return {kind::failed, {400, std::move(*fault)}};
    break;
  }
  if (parser_->is_done()) return {kind::done};
  if (read_room() == 0) return {kind::failed, failure_of(bhttp::error::buffer_overflow)};
  return {kind::more};
}

read_step request_reader::finish_at_eof() {
  // The parser says whether the body was whole (a body read to the end has none here).
  beast::error_code ec;
  parser_->put_eof(ec);
  if (ec) return {read_step::kind::failed, failure_of(ec)};
  return {read_step::kind::done};
}

// Whether the unparsed bytes (a line too long for the buffer) are a trailer section: the
// last chunk's line ("0", perhaps with extensions) is whole, and fields follow it.
bool request_reader::in_trailer() const {
  std::string_view data = buffered();
  if (data.substr(0, 2) == "\r\n") data.remove_prefix(2);
  const std::size_t line_end = data.find("\r\n");
  if (line_end == std::string_view::npos) return false;
  const std::string_view size = data.substr(0, std::min(line_end, data.find(';')));
  return !size.empty() && size.find_first_not_of('0') == std::string_view::npos;
}

read_failure request_reader::failure_of(beast::error_code error) const {
  const auto holds = [&](failure_when when) {
    switch (when) {
      case failure_when::always:
        return true;
      case failure_when::head_read:
        return parser_ && parser_->is_header_done();
      case failure_when::in_trailer:
        return in_trailer();
    }
    return false;
  };
  for (const failure_row& row : failure_table())
    if (error == row.error.default_error_condition() && holds(row.when))
      return {row.status, row.reason(max_body_)};
  // Any other error of the parser's: the request is not HTTP as the parser reads it.
  if (error.category() == beast::error_code(bhttp::error::bad_method).category())
    return {400, "malformed request: " + error.message()};
  // A socket error or a timeout: nobody to answer.
  return {0, "connection lost before the request was complete: " + error.message()};
}

request_reader::message_type request_reader::take_message() {
  auto received = parser_->release();
  message_type message(std::move(static_cast<message_type::header_type&>(received)),
                       std::move(received.body()));
  parser_.reset();
  return message;
}

}  // namespace portico::http::server_detail
