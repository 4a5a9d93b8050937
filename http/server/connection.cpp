#include "http/server/connection.h"

#include "http/raw_request_bytes.h"
#include "http/request_conversion.h"
#include "http/server/reply_writer.h"
#include "http/server/request_context.h"
#include "http/server/request_head_checks.h"
#include "http/server/server_state.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <array>
#include <exception>
#include <malloc.h>
#include <optional>
#include <utility>

namespace portico::http::server_detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

// A request head (request line and headers) beyond this is answered 431; so is a trailer
// section beyond it.
constexpr std::uint32_t header_limit = 8 * 1024;
// A chunk extension beyond this is answered 400.
constexpr std::size_t chunk_extension_limit = std::size_t{4} * 1024;
// The most the read buffer holds: what the parser has not consumed yet (a head, a chunk
// header line, a trailer section) never needs more.
constexpr std::size_t read_buffer_limit = std::size_t{64} * 1024;
// How long and how much a closing connection drains from its peer.
constexpr auto linger_time = std::chrono::seconds(2);
constexpr std::size_t linger_bytes = std::size_t{1024} * 1024;

// The reasons given for a head or a trailer section over the limit.
std::string head_over_limit() {
  return "request head over " + std::to_string(header_limit) + " bytes";
}
std::string trailer_over_limit() {
  return "trailer section over " + std::to_string(header_limit) + " bytes";
}
// What an idle connection reads its next request into; a larger request grows it.
constexpr std::size_t idle_buffer_bytes = 512;
// While the application holds the request there is no deadline; the timer still wakes now
// and then to find that out.
constexpr auto timer_nap = std::chrono::hours(1);

using request_message = bhttp::request<bhttp::string_body>;

// Runs the application's request event; a failure that escapes it is answered 500.
template <typename Event>
void run_event(const std::shared_ptr<request_context>& context, Event&& event) {
  try {
    event();
  } catch (const std::exception& e) {
    context->Reply(FailureReply(e.what()));
  } catch (...) {
    context->Reply(FailureReply("unknown failure"));
  }
}

// Converts a request and hands it to the application, on whichever thread it was given to.
void deliver_request(server_state& state, request_message message,
                     const std::shared_ptr<request_context>& context) {
  run_event(context, [&] {
    TDeviceRequest request;
    {
      // The message goes before the application gets the request: a form's body, taken
      // apart into the parameter list, is not held twice.
      request_message received = std::move(message);
      std::string raw;
      if (state.options.Keep_Raw_Request) raw = RawRequestBytes(received);
      request = ConvertRequest(std::move(received));  // a body kept as such moves
      request.Raw_Request = std::move(raw);
    }
    state.on_request(std::move(request), context);
  });
}

}  // namespace

connection::connection(server_state& state, socket_type socket)
    : state_(state),
      socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      buffer_(read_buffer_limit),
      chunk_header_hook_([this](std::uint64_t size, beast::string_view extensions,
                                beast::error_code& ec) { on_chunk_header(size, extensions, ec); }) {
}

connection::~connection() {
  if (registered_) state_.remove(this);
}

void connection::run() {
  net::dispatch(socket_.get_executor(),
                beast::bind_front_handler(&connection::on_start, shared_from_this()));
}

void connection::stop() {
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->close_now(); });
}

void connection::detach_request() {
  if (slot_) slot_->release();
  slot_.reset();
}

void connection::on_start() {
  if (!state_.add(this, weak_from_this())) {
    closed_ = true;
    beast::error_code ec;
    socket_.close(ec);
    return;
  }
  registered_ = true;
  beast::error_code ec;
  socket_.set_option(tcp::no_delay(true), ec);
  auto const peer = socket_.remote_endpoint(ec);
  if (ec) return close_now();
  info_.Peer_Address = peer.address().to_string();
  info_.Peer_Port = peer.port();
  connected_ = true;
  if (state_.on_connect) state_.on_connect(info_);
  do_wait_request();
}

void connection::do_wait_request() {
  parser_.reset();
  if (buffer_.size() > 0) return do_read_header();  // a pipelined request is waiting
  // An idle connection keeps no parser and a small read buffer only: a large request's
  // buffer is given back. The wait is a read, not a readiness wait: the reactor then
  // needs no new registration per request, and the request lands in the buffer at once.
  if (buffer_.capacity() > idle_buffer_bytes) buffer_.shrink_to_fit();
  set_deadline(clock::now() + state_.options.Idle_Timeout);
  state_.now_idle(this);  // among the first to go when connections run short
  socket_.async_read_some(buffer_.prepare(idle_buffer_bytes),
                          beast::bind_front_handler(&connection::on_idle_read, shared_from_this()));
}

void connection::on_idle_read(beast::error_code ec, std::size_t bytes_transferred) {
  state_.now_busy(this);
  if (ec || closed_) return close_now();
  buffer_.commit(bytes_transferred);
  do_read_header();
}

void connection::do_read_header() {
  parser_ = std::make_unique<parser_type>();
  parser_->header_limit(header_limit);
  parser_->body_limit(state_.options.Max_Body);
  parser_->on_chunk_header(chunk_header_hook_);
  head_bytes_ = 0;
  set_deadline(clock::now() + state_.options.Request_Timeout);
  parse_head();
}

void connection::parse_head() {
  while (buffer_.size() > 0) {
    const std::string_view data = buffered();
    if (head_bytes_ == 0) {
      // Before the request line: one empty line is taken as the end of the one before
      // (a client's stray CR LF after a body); a second in a row is not HTTP.
      const std::optional<std::size_t> empty_line = empty_line_at(data);
      if (!empty_line) break;
      if (*empty_line > 0) {
        if (empty_line_skipped_)
          return reply_error(400, "more than one empty line before the request line");
        empty_line_skipped_ = true;
        buffer_.consume(*empty_line);
        // Nothing more yet: the connection waits as an idle one does.
        if (buffer_.size() == 0) return do_wait_request();
        continue;
      }
      const request_line_version version = check_request_line_version(data);
      if (version.refusal) return reply_error(version.refusal->status, version.refusal->reason);
      // A later minor version of HTTP/1 is read as 1.1, which the parser knows.
      if (version.minor_at) static_cast<char*>(buffer_.data().data())[*version.minor_at] = '1';
    }
    // The parser would join a folded line to the field before, unseen: a folded
    // Transfer-Encoding would frame the body otherwise than a proxy in front of us does.
    if (holds_folded_line(data, head_bytes_ == 0))
      return reply_error(400, "folded header line (a line beginning with white space)");
    beast::error_code ec;
    std::size_t used = 0;
    try {
      used = parser_->put(buffer_.data(), ec);
    } catch (const std::bad_alloc&) {
      return reply_error(500, "out of memory reading the request head");
    }
    buffer_.consume(used);
    head_bytes_ += used;
    if (head_bytes_ > header_limit) return reply_error(431, head_over_limit());
    if (ec == bhttp::error::need_more) break;
    if (ec) return fail_read(ec);
    if (parser_->is_header_done()) return on_header();
    if (used == 0) break;
  }
  if (head_bytes_ + buffer_.size() > header_limit) return reply_error(431, head_over_limit());
  socket_.async_read_some(buffer_.prepare(beast::read_size(buffer_, read_buffer_limit)),
                          beast::bind_front_handler(&connection::on_head_read, shared_from_this()));
}

void connection::on_head_read(beast::error_code ec, std::size_t bytes_transferred) {
  if (closed_) return;
  if (ec) {
    // End of stream or a socket error: nobody to answer. A head begun is a request lost.
    if (head_bytes_ + buffer_.size() > 0)
      report(0, ec == net::error::eof ? "closed by the peer within the request head"
                                      : "connection lost within the request head: " + ec.message());
    return close_now();
  }
  buffer_.commit(bytes_transferred);
  parse_head();
}

void connection::on_chunk_header(std::uint64_t size, beast::string_view extensions,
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
    refusal_ = std::move(*fault);
    ec = bhttp::error::bad_chunk;
  }
}

void connection::on_header() {
  auto const& request = parser_->get();
  auto const method = request.method();
  empty_line_skipped_ = false;  // the next request may have one again
  // Before the method: "*" is a target for OPTIONS only, which is answered 405 as any
  // method not served is.
  if (auto refusal = check_target_form(request.method_string(), request.target()))
    return reply_error(refusal->status, std::move(refusal->reason));
  if (method != bhttp::verb::get && method != bhttp::verb::head && method != bhttp::verb::post)
    return reply_error(405, "method " + std::string(request.method_string()) + " not allowed",
                       "Allow: GET, HEAD, POST\r\n");
  // A Transfer-Encoding whose last coding is not chunked leaves the body's length unknown:
  // reading on would take the body's bytes for the next request.
  if (request.count(bhttp::field::transfer_encoding) > 0 && !parser_->chunked())
    return reply_error(400, "Transfer-Encoding does not end in chunked");
  if (request.count(bhttp::field::host) > 1) return reply_error(400, "more than one Host field");
  // No Host at all is taken: simple devices leave it out.
  if (auto const host = request.find(bhttp::field::host); host != request.end())
    if (auto refusal = check_host_value(host->value()))
      return reply_error(refusal->status, std::move(refusal->reason));
  // A body that could never be held is refused before a byte of it is awaited.
  if (const auto length = parser_->content_length();
      length && *length > request_body::physical_memory())
    return reply_error(
        413, "Content-Length " + std::to_string(*length) + " beyond this machine's memory");
  if (parser_->is_done()) return dispatch_request();
  if (request.version() >= 11 && beast::iequals(request[bhttp::field::expect], "100-continue")) {
    net::async_write(socket_, net::buffer(continue_reply.data(), continue_reply.size()),
                     beast::bind_front_handler(&connection::on_continue_sent, shared_from_this()));
    return;
  }
  do_read_body();
}

void connection::on_continue_sent(beast::error_code ec, std::size_t) {
  if (closed_) return;
  if (ec) {
    report(0, "connection lost before the body was sent: " + ec.message());
    return close_now();
  }
  do_read_body();
}

void connection::do_read_body() {
  // The parser takes as much as it can per call: what it leaves over is then a chunk's
  // line (or the last chunk with its trailer) it waits to see whole.
  parser_->eager(true);
  parse_body();
}

void connection::parse_body() {
  while (buffer_.size() > 0 && !parser_->is_done()) {
    beast::error_code ec;
    const std::size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec && ec != bhttp::error::need_more) {
      // The last chunk's hook found a trailer line the parser would read otherwise.
      if (!refusal_.empty()) return reply_error(400, std::exchange(refusal_, {}));
      // The parser reads a bare LF into the chunk line it belongs to: say what it was.
      if (ec == bhttp::error::bad_chunk || ec == bhttp::error::bad_chunk_extension)
        if (auto fault = chunk_lines_fault(buffered())) return reply_error(400, std::move(*fault));
      return fail_read(ec);
    }
    if (parser_->is_done()) break;
    if (!ec && used > 0) continue;
    // Waiting for more: a line end the parser would wait on for good (it looks for CR LF
    // only) is refused now.
    if (parser_->chunked() && buffer_.size() > 0)
      if (auto fault = chunk_lines_fault(buffered())) return reply_error(400, std::move(*fault));
    break;
  }
  if (parser_->is_done()) return dispatch_request();
  const std::size_t room = beast::read_size(buffer_, read_buffer_limit);
  if (room == 0) return fail_read(bhttp::error::buffer_overflow);
  socket_.async_read_some(buffer_.prepare(room),
                          beast::bind_front_handler(&connection::on_read_body, shared_from_this()));
}

void connection::on_read_body(beast::error_code ec, std::size_t bytes_transferred) {
  if (closed_) return;
  buffer_.commit(bytes_transferred);
  if (ec == net::error::eof) {
    // The parser says whether the body was whole (a body read to the end has none here).
    beast::error_code eof_ec;
    parser_->put_eof(eof_ec);
    if (eof_ec) return fail_read(eof_ec);
    return dispatch_request();
  }
  if (ec) return fail_read(ec);
  parse_body();
}

// Whether the unparsed bytes (a line too long for the buffer) are a trailer section: the
// last chunk's line ("0", perhaps with extensions) is whole, and fields follow it.
bool connection::in_trailer() const {
  std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  if (data.substr(0, 2) == "\r\n") data.remove_prefix(2);
  const std::size_t line_end = data.find("\r\n");
  if (line_end == std::string_view::npos) return false;
  const std::string_view size = data.substr(0, std::min(line_end, data.find(';')));
  return !size.empty() && size.find_first_not_of('0') == std::string_view::npos;
}

void connection::fail_read(beast::error_code ec) {
  if (closed_) return;
  if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) {
    report(0, "closed by the peer before the request was complete");
    return close_now();
  }
  // In the head, a trailer section over the limit (the last chunk's hook found it).
  if (ec == bhttp::error::header_limit)
    return reply_error(
        431, parser_ && parser_->is_header_done() ? trailer_over_limit() : head_over_limit());
  if (ec == bhttp::error::body_limit)
    return reply_error(
        413, "body over the limit of " + std::to_string(state_.options.Max_Body) + " bytes");
  // A chunk header line or a trailer section longer than the buffer.
  if (ec == bhttp::error::buffer_overflow) {
    if (in_trailer()) return reply_error(431, trailer_over_limit());
    return reply_error(400,
                       "chunk header line over " + std::to_string(read_buffer_limit) + " bytes");
  }
  if (ec == bhttp::error::bad_chunk_extension)
    return reply_error(400, "chunk extension over " + std::to_string(chunk_extension_limit) +
                                " bytes, or malformed");
  if (ec == boost::system::errc::not_enough_memory)
    return reply_error(500, "out of memory for the request's body");
  if (ec.category() == beast::error_code(bhttp::error::bad_method).category())
    return reply_error(400, "malformed request: " + ec.message());
  // A socket error or a timeout: nobody to answer.
  report(0, "connection lost before the request was complete: " + ec.message());
  close_now();
}

void connection::report(unsigned status, std::string reason) {
  if (!state_.options.On_Rejected) return;
  state_.options.On_Rejected(TRejection{info_, status, std::move(reason)});
}

void connection::dispatch_request() {
  auto received = parser_->release();
  request_message message(std::move(static_cast<request_message::header_type&>(received)),
                          std::move(received.body()));
  parser_.reset();
  keep_alive_ = message.keep_alive();
  is_head_ = message.method() == bhttp::verb::head;
  // The application may take as long as it likes (a delayed reply); the timeouts are
  // for the peer, not for it.
  set_deadline(clock::time_point::max());
  slot_ = std::make_shared<request_slot>();
  slot_->owner = shared_from_this();
  auto context = std::make_shared<request_context>(info_, is_head_, slot_);
  on_worker_ =
      state_.workers != nullptr && message.body().size() >= state_.options.Worker_Body_Bytes;
  if (!on_worker_) return deliver_request(state_, std::move(message), context);
  net::post(*state_.workers, [&state = state_, message = std::move(message),
                              context = std::move(context)]() mutable {
    deliver_request(state, std::move(message), context);
    context.reset();
    // What a large request took goes back to the system, not only to the allocator.
    malloc_trim(0);
  });
}

void connection::post_reply(std::shared_ptr<request_slot> slot, TServerReply reply,
                            TReplySent on_sent) {
  net::post(socket_.get_executor(),
            [self = shared_from_this(), slot = std::move(slot), reply = std::move(reply),
             on_sent = std::move(on_sent)]() mutable {
              self->on_reply(slot, reply, std::move(on_sent));
            });
}

void connection::post_after(std::shared_ptr<request_slot> slot, std::chrono::milliseconds delay,
                            std::function<void()> then) {
  net::post(socket_.get_executor(),
            [self = shared_from_this(), slot = std::move(slot), delay,
             then = std::move(then)]() mutable { self->on_after(slot, delay, std::move(then)); });
}

void connection::post_abandon(std::shared_ptr<request_slot> slot) {
  net::post(socket_.get_executor(), [self = shared_from_this(), slot = std::move(slot)] {
    if (slot == self->slot_) self->close_now();
  });
}

void connection::post_resume(std::shared_ptr<request_slot> slot) {
  net::post(socket_.get_executor(),
            [self = shared_from_this(), slot = std::move(slot)] { self->on_resume(slot); });
}

void connection::on_reply(const std::shared_ptr<request_slot>& slot, const TServerReply& reply,
                          TReplySent on_sent) {
  if (closed_ || slot != slot_) return;
  end_request();
  on_sent_ = std::move(on_sent);
  app_reply_status_ = reply.Status;
  reply_head const head{reply.Status, reply.Content_Type, keep_alive_, is_head_, {}};
  do_write(serialize_reply(head, reply.Body), keep_alive_);
}

void connection::on_after(const std::shared_ptr<request_slot>& slot,
                          std::chrono::milliseconds delay, std::function<void()> then) {
  if (closed_ || slot != slot_) return;
  auto timer = std::make_unique<timer_type>(socket_.get_executor(), delay);
  timer->async_wait(
      [self = shared_from_this(), slot, then = std::move(then)](beast::error_code ec) mutable {
        if (ec || self->closed_ || slot != self->slot_) return;
        // The continuation answers through the context it holds; a failure escaping it is
        // answered here, from whichever thread ran it.
        auto run = [self, slot, then = std::move(then)] {
          try {
            then();
          } catch (const std::exception& e) {
            self->post_reply(slot, FailureReply(e.what()), nullptr);
          } catch (...) {
            self->post_reply(slot, FailureReply("unknown failure"), nullptr);
          }
        };
        if (self->on_worker_ && self->state_.workers != nullptr)
          net::post(*self->state_.workers, std::move(run));
        else
          run();
      });
  delay_timers_.push_back(std::move(timer));
}

void connection::end_request() {
  delay_timers_.clear();  // cancels what is still pending
  detach_request();
}

TResume connection::hold_next_read() {
  if (!slot_) {
    // Held by the application, not waiting on the peer: no time-out runs.
    set_deadline(clock::time_point::max());
    slot_ = std::make_shared<request_slot>();
    slot_->owner = shared_from_this();
  }
  // Posting under the slot's lock, as request_context does: a post that gets through
  // lands in an I/O context that still exists.
  return [slot = slot_] {
    std::lock_guard lock(slot->mutex);
    if (slot->owner) slot->owner->post_resume(slot);
  };
}

void connection::on_resume(const std::shared_ptr<request_slot>& slot) {
  if (closed_ || slot != slot_) return;
  detach_request();
  do_wait_request();
}

void connection::reply_error(unsigned status, std::string reason, std::string_view extra_headers) {
  parser_.reset();
  report(status, std::move(reason));
  std::string const body = std::to_string(status) + " " +
                           std::string(bhttp::obsolete_reason(bhttp::int_to_status(status))) +
                           "\r\n";
  reply_head const head{status, Plain_Text_Content_Type, false, false, extra_headers};
  do_write(serialize_reply(head, body), false);
}

void connection::do_write(std::string message, bool keep_alive) {
  write_buffer_ = std::move(message);
  set_deadline(clock::now() + state_.options.Request_Timeout);
  net::async_write(
      socket_, net::buffer(write_buffer_),
      beast::bind_front_handler(&connection::on_write, shared_from_this(), keep_alive));
}

void connection::on_write(bool keep_alive, beast::error_code ec, std::size_t) {
  std::string().swap(write_buffer_);
  // Written whole, the reply is the system's to deliver (a close now sends it first).
  if (TReplySent sent = std::exchange(on_sent_, nullptr); sent && !ec) {
    struct next_read final : TNextRead {
      explicit next_read(connection& owner) : owner_(owner) {}
      TResume Hold() override { return owner_.hold_next_read(); }
      connection& owner_;
    } next(*this);
    sent(next);
  }
  const unsigned app_status = std::exchange(app_reply_status_, 0);
  // A hold matters only to a connection that reads on.
  if (closed_ || !keep_alive) detach_request();
  if (closed_) return;
  if (ec) {
    // The application's reply did not leave, so its request was never shown as answered.
    if (app_status != 0)
      report(0, "reply " + std::to_string(app_status) + " not delivered: " + ec.message());
    return close_now();
  }
  if (!keep_alive) return do_linger();
  if (slot_) return;  // held: on_resume reads the next request
  do_wait_request();
}

void connection::do_linger() {
  parser_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  beast::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return close_now();
  set_deadline(clock::now() + linger_time);
  socket_.async_wait(
      tcp::socket::wait_read,
      beast::bind_front_handler(&connection::on_linger_readable, shared_from_this()));
}

void connection::on_linger_readable(beast::error_code ec) {
  if (ec || closed_) return close_now();
  std::array<char, 1024> scrap;
  socket_.non_blocking(true, ec);
  for (;;) {
    std::size_t const n = socket_.read_some(net::buffer(scrap), ec);
    if (ec == net::error::would_block) break;
    if (ec || n == 0) return close_now();  // the peer has closed: done
    lingered_bytes_ += n;
    if (lingered_bytes_ > linger_bytes) return close_now();
  }
  socket_.async_wait(
      tcp::socket::wait_read,
      beast::bind_front_handler(&connection::on_linger_readable, shared_from_this()));
}

void connection::close_now() {
  if (closed_) return;
  closed_ = true;
  end_request();
  timer_.cancel();
  // The parser stays: a read still under way uses it until its handler has run.
  beast::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  if (connected_ && state_.on_disconnect) state_.on_disconnect(info_);
}

void connection::set_deadline(clock::time_point deadline) {
  deadline_ = deadline;
  // The timer is re-armed only when the deadline comes earlier than its expiry; a later
  // deadline is picked up when it fires, which keeps timer churn off the request path.
  if (timer_armed_ && timer_.expiry() <= deadline) return;
  timer_armed_ = true;
  timer_.expires_at(std::min(deadline, clock::now() + timer_nap));
  timer_.async_wait(beast::bind_front_handler(&connection::on_timer, shared_from_this()));
}

void connection::on_timer(beast::error_code ec) {
  if (ec || closed_) return;
  auto const now = clock::now();
  if (now >= deadline_) {
    const auto seconds = [](std::chrono::milliseconds limit) {
      const auto ms = limit.count();
      return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    };
    if (app_reply_status_ != 0)
      report(0, "reply " + std::to_string(app_reply_status_) + " not taken by the peer within " +
                    seconds(state_.options.Request_Timeout));
    else if (parser_ && head_bytes_ + buffer_.size() > 0)
      report(0, "request not complete within " + seconds(state_.options.Request_Timeout));
    return close_now();
  }
  timer_.expires_at(std::min(deadline_, now + timer_nap));
  timer_.async_wait(beast::bind_front_handler(&connection::on_timer, shared_from_this()));
}

}  // namespace portico::http::server_detail
