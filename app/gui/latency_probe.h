// How late the window's thread answers: a thread posts a timed call into it every
// 100 ms and the largest wait is reported. A diagnostic for measuring the window under
// load; the window runs without it.
#pragma once

#include "app/core/window_thread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace portico::gui {

class TLatencyProbe {
 public:
  // Report runs on the window's thread every Period with the largest wait (from post to
  // run) of the calls that ran since the previous report, and their number.
  TLatencyProbe(app::TWindowThread& Window,
                std::function<void(std::chrono::microseconds Max_Wait, int Calls)> Report,
                std::chrono::milliseconds Period = std::chrono::seconds(1));
  ~TLatencyProbe();  // stops the posting thread; calls still queued run harmlessly
  TLatencyProbe(const TLatencyProbe&) = delete;
  TLatencyProbe& operator=(const TLatencyProbe&) = delete;

 private:
  void Run();

  app::TWindowThread& FWindow;
  std::function<void(std::chrono::microseconds, int)> FReport;
  std::chrono::milliseconds FPeriod;
  // Touched on the window's thread only, shared so that a call still queued when the
  // probe goes finds them alive.
  struct TStats {
    std::chrono::microseconds Max_Wait{0};
    int Calls = 0;
    std::chrono::steady_clock::time_point Last_Report = std::chrono::steady_clock::now();
  };
  std::shared_ptr<TStats> FStats = std::make_shared<TStats>();
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStopping = false;  // guarded by FMutex
  std::thread FThread;     // last: starts after the members above exist
};

}  // namespace portico::gui
