#include "commands/command_ticker.h"

namespace portico::commands {

TCommandTicker::TCommandTicker(TCommandQueue& Queue, std::chrono::milliseconds Interval)
    : FQueue(Queue), FInterval(Interval), FThread([this] { Run(); }) {}

TCommandTicker::~TCommandTicker() {
  {
    std::lock_guard Lock(FMutex);
    FStopping = true;
  }
  FWake.notify_all();
  FThread.join();
}

void TCommandTicker::Run() {
  std::unique_lock Lock(FMutex);
  while (!FWake.wait_for(Lock, FInterval, [this] { return FStopping; })) {
    Lock.unlock();
    FQueue.Tick(std::chrono::system_clock::now());
    Lock.lock();
  }
}

}  // namespace portico::commands
