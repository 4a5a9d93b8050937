// TCommandTicker: the thread that gives a command queue the time, about once a second, so
// that sent commands whose completion is late are sent again or expire.
#pragma once

#include "commands/command_queue.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace portico::commands {

class TCommandTicker {
 public:
  // Starts ticking Queue, which must outlive the ticker, every Interval.
  explicit TCommandTicker(TCommandQueue& Queue,
                          std::chrono::milliseconds Interval = std::chrono::seconds(1));
  ~TCommandTicker();  // stops the thread and joins it
  TCommandTicker(const TCommandTicker&) = delete;
  TCommandTicker& operator=(const TCommandTicker&) = delete;

 private:
  void Run();

  TCommandQueue& FQueue;
  const std::chrono::milliseconds FInterval;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStopping = false;
  std::thread FThread;  // last: starts once the fields above are made
};

}  // namespace portico::commands
