// Keeps the heap that large requests grow while they come, and gives it back to the system
// a little after the last of them has finished, instead of after each one: a run of large
// requests reuses the heap (no page faults, no mapping and unmapping per request), and a
// burst does not leave the process at its peak for long. Between bursts the heap is trimmed
// as usual, so that a long run of small requests does not keep what it freed.
#pragma once

#include "http/server/io_types.h"

#include <boost/beast/core/error.hpp>

#include <chrono>
#include <mutex>

namespace portico::http::server_detail {

class lazy_trim {
 public:
  // While large requests come, the heap keeps up to Keep_Bytes of free memory at its top;
  // it is trimmed on a thread of Ioc once no large request has begun or finished for Quiet.
  lazy_trim(boost::asio::io_context& ioc, std::chrono::milliseconds quiet, int keep_bytes);
  // Before Ioc goes: a trim still pending is dropped.
  ~lazy_trim();
  lazy_trim(const lazy_trim&) = delete;
  lazy_trim& operator=(const lazy_trim&) = delete;

  // A large request begins or has finished; from any thread.
  void note();

 private:
  using clock = std::chrono::steady_clock;
  void on_timer(boost::beast::error_code ec);

  std::chrono::milliseconds const quiet_;
  int const keep_bytes_;
  std::mutex mutex_;  // the timer's and the two fields', for the threads of Ioc
  timer_type timer_;
  clock::time_point last_{};
  bool armed_ = false;
};

}  // namespace portico::http::server_detail
