#include "app/core/window_thread.h"

#include <utility>

namespace portico::app {

TDedicatedWindowThread::TDedicatedWindowThread(std::function<void()> On_Idle)
    : FOn_Idle(std::move(On_Idle)), FThread([this] { Run(); }) {}

TDedicatedWindowThread::~TDedicatedWindowThread() { Join(); }

void TDedicatedWindowThread::Join() {
  Stop();
  if (FThread.joinable()) FThread.join();
}

void TDedicatedWindowThread::Post(std::function<void()> Work) {
  bool Wake = false;
  {
    std::lock_guard Lock(FMutex);
    if (FStopping) return;  // Work is destroyed here, outside the window's thread
    FQueue.push_back(std::move(Work));
    // Under load the thread is busy and finds this hand-off in its next batch; only a
    // sleeping thread needs the (costly) wake-up.
    Wake = FWaiting;
    FWaiting = false;
  }
  if (Wake) FWake.notify_one();
}

void TDedicatedWindowThread::Stop() {
  std::deque<std::function<void()>> Dropped;
  {
    std::lock_guard Lock(FMutex);
    FStopping = true;
    Dropped.swap(FQueue);
  }
  FWake.notify_one();
  // Dropped hand-offs are destroyed here, after the lock: they may own connections.
}

void TDedicatedWindowThread::Run() {
  bool Idle = true;  // On_Idle has run since the last hand-off
  for (;;) {
    std::function<void()> Work;
    {
      std::unique_lock Lock(FMutex);
      while (FQueue.empty() && !FStopping) {
        if (!Idle && FOn_Idle) {
          Idle = true;
          Lock.unlock();
          FOn_Idle();
          Lock.lock();
          continue;
        }
        FWaiting = true;
        FWake.wait(Lock);
        FWaiting = false;
      }
      if (FStopping) return;
      // One at a time, so that a Stop drops every hand-off not yet begun.
      Work = std::move(FQueue.front());
      FQueue.pop_front();
    }
    Idle = false;
    try {
      Work();
    } catch (...) {
      // The hand-off answers its own failures; nothing else may end the thread.
    }
  }
}

}  // namespace portico::app
