#include "http/server/lazy_trim.h"

#include <malloc.h>

namespace portico::http::server_detail {

lazy_trim::lazy_trim(boost::asio::io_context& ioc, std::chrono::milliseconds quiet)
    : quiet_(quiet), timer_(ioc.get_executor()) {}

// The timer's own destructor cancels a pending wait, whose handler then returns at once:
// nobody calls note() any more once the owner is being destroyed, so no lock is needed.
lazy_trim::~lazy_trim() = default;

void lazy_trim::note() {
  std::lock_guard lock(mutex_);
  last_ = clock::now();
  if (armed_) return;  // the timer finds the later time when it fires
  armed_ = true;
  timer_.expires_at(last_ + quiet_);
  timer_.async_wait([this](boost::beast::error_code ec) { on_timer(ec); });
}

void lazy_trim::on_timer(boost::beast::error_code ec) {
  if (ec) return;
  {
    std::lock_guard lock(mutex_);
    if (clock::now() < last_ + quiet_) {
      timer_.expires_at(last_ + quiet_);
      timer_.async_wait([this](boost::beast::error_code wait_ec) { on_timer(wait_ec); });
      return;
    }
    armed_ = false;
  }
  malloc_trim(0);
}

}  // namespace portico::http::server_detail
