#include "http/server/lazy_trim.h"

#include <malloc.h>

namespace portico::http::server_detail {

namespace {

// glibc's own threshold, which a free at the heap's top trims beyond.
constexpr int usual_trim_bytes = 128 * 1024;

}  // namespace

lazy_trim::lazy_trim(boost::asio::io_context& ioc, std::chrono::milliseconds quiet, int keep_bytes)
    : quiet_(quiet), keep_bytes_(keep_bytes), timer_(ioc.get_executor()) {
  mallopt(M_TRIM_THRESHOLD, usual_trim_bytes);
}

// The timer's own destructor cancels a pending wait, whose handler then returns at once:
// nobody calls note() any more once the owner is being destroyed, so no lock is needed.
lazy_trim::~lazy_trim() = default;

void lazy_trim::note() {
  std::lock_guard lock(mutex_);
  last_ = clock::now();
  if (armed_) return;  // the timer finds the later time when it fires
  armed_ = true;
  mallopt(M_TRIM_THRESHOLD, keep_bytes_);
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
    mallopt(M_TRIM_THRESHOLD, usual_trim_bytes);
  }
  malloc_trim(0);
}

}  // namespace portico::http::server_detail
