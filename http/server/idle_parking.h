// Parks the connections of one I/O context that have waited a while for their next
// request: now and then it hands those idle for the server's Park_After or longer to
// server_state::park_idle, and each of them then waits for its next byte without a read
// buffer or a timer; the parked ones whose idle timeout has ended it closes, when it ends.
// Nothing of it runs on the request path.
#pragma once

#include "http/server/io_types.h"

#include <boost/beast/core/error.hpp>

#include <chrono>
#include <cstddef>
#include <memory>

namespace portico::http::server_detail {

struct server_state;

class idle_parking : public std::enable_shared_from_this<idle_parking> {
 public:
  // For the context Ioc, the Index-th of the server's.
  idle_parking(server_state& state, boost::asio::io_context& ioc, std::size_t index);

  // Starts; from any thread.
  void run();
  // Stops (the pending wait ends, so the context can run out of work); from any thread.
  void stop();

 private:
  // Sweeps again after a while, or at Next_Expiry when that comes first.
  void arm(std::chrono::steady_clock::time_point next_expiry);
  void on_timer(boost::beast::error_code ec);

  server_state& state_;
  timer_type timer_;
  std::size_t const index_;
  bool stopped_ = false;
};

}  // namespace portico::http::server_detail
