/*
 * Measures the window thread's lag: a worker thread posts time-stamped calls, each adds its wait
 * to shared statistics when it runs, and one that finds the period over reports and resets them.
 */
#include "app/gui/latency_probe.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace portico::gui {

TLatencyProbe::TLatencyProbe(
    app::TWindowThread& Window,
    std::function<void(std::chrono::microseconds Max_Wait, int Calls)> Report,
    std::chrono::milliseconds Period)
    : FWindow(Window), FReport(std::move(Report)), FPeriod(Period), FThread([this] { Run(); }) {}

TLatencyProbe::~TLatencyProbe() {
  {
    std::lock_guard Lock(FMutex);
    // Set under the mutex, or the notification could fall between the worker's check and its
    // sleep, and the join would wait out the 100 ms.
    FStopping = true;
  }
  FWake.notify_one();
  FThread.join();
}

void TLatencyProbe::Run() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock Lock(FMutex);
  // A timeout with FStopping still false yields false, so the body runs.
  while (!FWake.wait_for(Lock, std::chrono::milliseconds(100), [this] { return FStopping; })) {
    const Clock::time_point Posted = Clock::now();
    // The report function is copied into the call: the probe may be gone when it runs.
    FWindow.Post([Stats = FStats, Report = FReport, Period = FPeriod, Posted] {
      const Clock::time_point Now = Clock::now();
      Stats->Max_Wait = std::max(
          Stats->Max_Wait, std::chrono::duration_cast<std::chrono::microseconds>(Now - Posted));
      ++Stats->Calls;
      if (Now - Stats->Last_Report < Period) return;
      Report(Stats->Max_Wait, Stats->Calls);
      *Stats = {};
      Stats->Last_Report = Now;
    });
  }
}

}  // namespace portico::gui
