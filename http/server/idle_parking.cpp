#include "http/server/idle_parking.h"

#include "http/server/server_state.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

namespace portico::http::server_detail {

namespace {

// How often the idle connections are looked at: a connection is parked between Park_After
// and half as long again after it began to wait.
std::chrono::milliseconds sweep_period(std::chrono::milliseconds park_after) {
  return std::clamp(park_after / 2, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

}  // namespace

idle_parking::idle_parking(server_state& state, boost::asio::io_context& ioc, std::size_t index)
    : state_(state), timer_(ioc.get_executor()), index_(index) {}

void idle_parking::run() {
  boost::asio::dispatch(timer_.get_executor(), [self = shared_from_this()] {
    self->arm(std::chrono::steady_clock::time_point::max());
  });
}

void idle_parking::stop() {
  boost::asio::post(timer_.get_executor(), [self = shared_from_this()] {
    self->stopped_ = true;
    self->timer_.cancel();
  });
}

void idle_parking::arm(std::chrono::steady_clock::time_point next_expiry) {
  if (stopped_) return;
  // A parked connection's idle timeout ends on time, not at the next sweep.
  timer_.expires_at(std::min(
      next_expiry, std::chrono::steady_clock::now() + sweep_period(state_.options.Park_After)));
  timer_.async_wait(
      [self = shared_from_this()](boost::beast::error_code ec) { self->on_timer(ec); });
}

void idle_parking::on_timer(boost::beast::error_code ec) {
  if (ec || stopped_) return;
  arm(state_.park_idle(index_, std::chrono::steady_clock::now()));
}

}  // namespace portico::http::server_detail
