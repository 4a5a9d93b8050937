#include "http/server/connection.h"

#include "http/raw_request_bytes.h"
#include "http/request_conversion.h"
#include "http/server/lazy_trim.h"
#include "http/server/reply_writer.h"
#include "http/server/request_context.h"
#include "http/server/server_state.h"

#include <boost/asio/bind_allocator.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/status.hpp>

#include <array>
#include <exception>
#include <utility>

namespace portico::http::server_detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

// How long and how much a closing connection drains from its peer.
constexpr auto linger_time = std::chrono::seconds(2);
constexpr std::size_t linger_bytes = std::size_t{1024} * 1024;

// What an idle connection reads its next request into (a block of its context's pool); a
// larger request grows it.
constexpr std::size_t idle_buffer_bytes = read_block_bytes;
// The most of its reply buffer an I/O thread keeps from one reply to the next.
constexpr std::size_t kept_reply_bytes = std::size_t{64} * 1024;
// While the application holds the request there is no deadline; the timer still wakes now
// and then to find that out.
constexpr auto timer_nap = std::chrono::hours(1);

using request_message = request_reader::message_type;

// Where the replies of this thread are serialised: one written whole at once (the usual
// case) needs no buffer of its connection's, so an idle connection holds none.
std::string& reply_scratch() {
  thread_local std::string scratch;
  return scratch;
}

// Serialises a reply into the thread's buffer and hands it to Write; the buffer's
// capacity stays for the next reply unless it grew large.
template <typename Write>
void write_serialised(const reply_head& head, std::string_view body, Write&& write) {
  std::string& out = reply_scratch();
  serialize_reply_into(out, head, body);
  write(std::string_view(out));
  if (out.capacity() > kept_reply_bytes) std::string().swap(out);
}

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

// Posts a reply through the slot under its lock, as request_context does: a post that gets
// through lands in an I/O context that still exists (the server's teardown empties every
// slot before it destroys the I/O contexts), from whichever thread it is made.
void post_reply_through(const std::shared_ptr<request_slot>& slot, TServerReply reply) {
  std::lock_guard lock(slot->mutex);
  if (slot->owner) slot->owner->post_reply(slot, std::move(reply), nullptr);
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

connection::connection(server_state& state, socket_type socket, std::size_t context_index)
    : state_(state),
      socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      reader_(state.options.Max_Body, state.read_buffers(context_index)),
      context_index_(static_cast<std::uint32_t>(context_index)) {}

connection::~connection() {
  if (registered_) state_.remove(this);
}

connection::seldom_parts& connection::seldom() {
  if (!seldom_) seldom_ = std::make_unique<seldom_parts>();
  return *seldom_;
}

void connection::run() {
  // The hand-over to the connection's thread is made on the heap, not in the acceptor's
  // thread's recycled memory: that (the size of an accept) would go with it and end as
  // this connection's read, larger than a read needs, for as long as it lives.
  net::dispatch(
      socket_.get_executor(),
      net::bind_allocator(pooled_allocator<void>(),
                          beast::bind_front_handler(&connection::on_start, shared_from_this())));
}

void connection::stop() {
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->close_now(); });
}

void connection::detach_request() {
  if (slot_) slot_->release();
  slot_.reset();
}

void connection::on_start() {
  if (!state_.add(this)) {
    closed_ = true;
    beast::error_code ec;
    socket_.close(ec);
    return;
  }
  registered_ = true;
  beast::error_code ec;
  socket_.set_option(tcp::no_delay(true), ec);
  // Replies are first written in place (try_write); the reactor's own operations do not
  // depend on this flag.
  socket_.non_blocking(true, ec);
  auto const peer = socket_.remote_endpoint(ec);
  if (ec) return close_now();
  info_.Peer_Address = peer.address().to_string();
  info_.Peer_Port = peer.port();
  connected_ = true;
  if (state_.on_connect) state_.on_connect(info_);
  do_wait_request();
}

void connection::do_wait_request() {
  reader_.end();
  request_reader::buffer_type& buffer = reader_.buffer();
  if (buffer.size() > 0) return do_read_header();  // a pipelined request is waiting
  // An idle connection keeps no parser and a small read buffer only: a large request's
  // buffer is given back. The wait is a read, not a readiness wait: the reactor then
  // needs no new registration per request, and the request lands in the buffer at once.
  if (buffer.capacity() > idle_buffer_bytes) buffer.shrink_to_fit();
  auto const now = clock::now();
  set_deadline(now + state_.options.Idle_Timeout);
  state_.now_idle(this, now);  // among the first to go when connections run short
  socket_.async_read_some(buffer.prepare(idle_buffer_bytes),
                          beast::bind_front_handler(&connection::on_idle_read, shared_from_this()));
}

void connection::on_idle_read(beast::error_code ec, std::size_t bytes_transferred) {
  if (parked_ && !closed_ && ec == net::error::operation_aborted) return do_park();
  parked_ = false;  // a read that completed before it could be cancelled
  state_.now_busy(this);
  if (ec || closed_) return close_now();
  reader_.buffer().commit(bytes_transferred);
  do_read_header();
}

void connection::park() {
  if (closed_ || parked_) return;
  parked_ = true;
  beast::error_code ec;
  socket_.cancel(ec);  // on_idle_read hears of it
  // A parked connection's idle timeout is its context's to keep (server_state::park_idle):
  // no wait of its own is pending while it is parked. The next request arms the timer
  // again.
  timer_.cancel();
  timer_armed_ = false;
}

void connection::do_park() {
  // The buffer comes back with the next byte. A readiness wait costs the reactor a
  // registration, which only a connection that has waited a while pays.
  reader_.buffer().clear();
  reader_.buffer().shrink_to_fit();
  socket_.async_wait(
      tcp::socket::wait_read,
      beast::bind_front_handler(&connection::on_parked_readable, shared_from_this()));
}

void connection::on_parked_readable(beast::error_code ec) {
  if (ec || closed_) {
    state_.now_busy(this);
    return close_now();
  }
  request_reader::buffer_type& buffer = reader_.buffer();
  std::size_t const bytes = socket_.read_some(buffer.prepare(idle_buffer_bytes), ec);
  if (ec == net::error::would_block) {
    buffer.shrink_to_fit();
    return do_park();  // nothing after all: still parked
  }
  parked_ = false;
  state_.now_busy(this);
  if (ec) return close_now();
  buffer.commit(bytes);
  do_read_header();
}

void connection::do_read_header() {
  reader_.begin();
  set_deadline(clock::now() + state_.options.Request_Timeout);
  on_head_step(reader_.parse_head());
}

void connection::on_head_step(read_step step) {
  switch (step.what) {
    case read_step::kind::more:
      return socket_.async_read_some(
          reader_.buffer().prepare(reader_.read_room()),
          beast::bind_front_handler(&connection::on_head_read, shared_from_this()));
    case read_step::kind::idle:
      return do_wait_request();
    case read_step::kind::head:
    case read_step::kind::done:
      return on_header();  // checked before anything else
    case read_step::kind::failed:
      return fail_read(std::move(step.failure));
  }
}

void connection::on_head_read(beast::error_code ec, std::size_t bytes_transferred) {
  if (closed_) return;
  if (ec) {
    // End of stream or a socket error: nobody to answer. A head begun is a request lost.
    if (reader_.request_begun())
      report(0, ec == net::error::eof ? "closed by the peer within the request head"
                                      : "connection lost within the request head: " + ec.message());
    return close_now();
  }
  reader_.buffer().commit(bytes_transferred);
  on_head_step(reader_.parse_head());
}

void connection::on_header() {
  if (auto refusal = reader_.check_head()) return fail_read(std::move(*refusal));
  if (reader_.is_done()) return dispatch_request();
  if (reader_.expects_continue()) {
    net::async_write(socket_, net::buffer(continue_reply.data(), continue_reply.size()),
                     beast::bind_front_handler(&connection::on_continue_sent, shared_from_this()));
    return;
  }
  on_body_step(reader_.parse_body());
}

void connection::on_continue_sent(beast::error_code ec, std::size_t) {
  if (closed_) return;
  if (ec) {
    report(0, "connection lost before the body was sent: " + ec.message());
    return close_now();
  }
  on_body_step(reader_.parse_body());
}

void connection::on_body_step(read_step step) {
  switch (step.what) {
    case read_step::kind::more:
    case read_step::kind::idle:  // idle and head come from parse_head only
    case read_step::kind::head:
      return socket_.async_read_some(
          reader_.buffer().prepare(reader_.body_read_room()),
          beast::bind_front_handler(&connection::on_read_body, shared_from_this()));
    case read_step::kind::done:
      return dispatch_request();
    case read_step::kind::failed:
      return fail_read(std::move(step.failure));
  }
}

void connection::on_read_body(beast::error_code ec, std::size_t bytes_transferred) {
  if (closed_) return;
  reader_.buffer().commit(bytes_transferred);
  if (ec == net::error::eof) return on_body_step(reader_.finish_at_eof());
  if (ec) return fail_read(reader_.failure_of(ec));
  on_body_step(reader_.parse_body());
}

void connection::fail_read(read_failure failure) {
  if (closed_) return;
  if (failure.status != 0)
    return reply_error(failure.status, std::move(failure.reason), failure.extra_headers);
  report(0, std::move(failure.reason));
  close_now();
}

void connection::report(unsigned status, std::string reason) {
  if (!state_.options.On_Rejected) return;
  state_.options.On_Rejected(TRejection{info_, status, std::move(reason)});
}

void connection::dispatch_request() {
  request_message message = reader_.take_message();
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
  if (!on_worker_) {
    // A reply the application writes before it returns is finished here, once the
    // application is out of the way: its completion neither waits for a trip through
    // the reactor nor nests the next pipelined request inside this one.
    delivering_ = true;
    deliver_request(state_, std::move(message), context);
    context.reset();
    delivering_ = false;
    // A pipelined request read on from within on_write below is finished by this loop,
    // not by a nested one.
    if (finishing_) return;
    finishing_ = true;
    while (written_) on_write(std::exchange(written_, std::nullopt)->keep_alive, {}, 0);
    finishing_ = false;
    return;
  }
  net::post(*state_.workers, [&state = state_, message = std::move(message),
                              context = std::move(context)]() mutable {
    // The heap a large request grows is kept for the next one, and goes back to the
    // system once they stop coming.
    if (state.trim != nullptr) state.trim->note();
    deliver_request(state, std::move(message), context);
    context.reset();
    if (state.trim != nullptr) state.trim->note();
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
  write_serialised(head, reply.Body,
                   [this](std::string_view message) { do_write(message, keep_alive_); });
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
            post_reply_through(slot, FailureReply(e.what()));
          } catch (...) {
            post_reply_through(slot, FailureReply("unknown failure"));
          }
        };
        if (self->on_worker_ && self->state_.workers != nullptr)
          net::post(*self->state_.workers, std::move(run));
        else
          run();
      });
  seldom().delay_timers.push_back(std::move(timer));
}

void connection::end_request() {
  if (seldom_) seldom_->delay_timers.clear();  // cancels what is still pending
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
  reader_.end();
  report(status, std::move(reason));
  std::string const body = std::to_string(status) + " " +
                           std::string(bhttp::obsolete_reason(bhttp::int_to_status(status))) +
                           "\r\n";
  reply_head const head{status, Plain_Text_Content_Type, false, false, extra_headers};
  write_serialised(head, body, [this](std::string_view message) { do_write(message, false); });
}

void connection::do_write(std::string_view message, bool keep_alive) {
  set_deadline(clock::now() + state_.options.Request_Timeout);
  beast::error_code ec;
  std::size_t const written = try_write(message, ec);
  if (ec && ec != net::error::would_block) {
    // Failed at once: answered as a failed write is, from a handler of its own.
    return net::post(socket_.get_executor(),
                     beast::bind_front_handler(&connection::on_write, shared_from_this(),
                                               keep_alive, ec, written));
  }
  if (written == message.size() && delivering_) {
    written_ = pending_write{keep_alive};
    return;
  }
  // What is left (or all of it, outside a request's delivery) goes through the reactor,
  // from the connection's own buffer.
  std::string& write_buffer = seldom().write_buffer;
  write_buffer.assign(message.substr(written));
  net::async_write(
      socket_, net::buffer(write_buffer),
      beast::bind_front_handler(&connection::on_write, shared_from_this(), keep_alive));
}

std::size_t connection::try_write(std::string_view message, beast::error_code& ec) {
  // Outside a delivery the reactor writes the reply as soon as it is asked to anyway.
  if (!delivering_) return 0;
  std::size_t written = 0;
  while (written < message.size()) {
    written += socket_.write_some(net::buffer(message.substr(written)), ec);
    if (ec) break;
  }
  return written;
}

void connection::on_write(bool keep_alive, beast::error_code ec, std::size_t) {
  if (seldom_) std::string().swap(seldom_->write_buffer);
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
  reader_.end();
  reader_.buffer().clear();
  reader_.buffer().shrink_to_fit();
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
    std::size_t& lingered = seldom().lingered_bytes;
    lingered += n;
    if (lingered > linger_bytes) return close_now();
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
  // The reader stays: a read still under way uses its buffer until its handler has run.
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
  wait_timer();
}

void connection::wait_timer() {
  // The wait is made in the context's pool: a parked connection cancels it, and what it
  // took then goes back to the system.
  timer_.async_wait(
      net::bind_allocator(pooled_allocator<void>(state_.timer_waits(context_index_)),
                          beast::bind_front_handler(&connection::on_timer, shared_from_this())));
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
    else if (reader_.request_begun())
      report(0, "request not complete within " + seconds(state_.options.Request_Timeout));
    return close_now();
  }
  timer_.expires_at(std::min(deadline_, now + timer_nap));
  wait_timer();
}

}  // namespace portico::http::server_detail
