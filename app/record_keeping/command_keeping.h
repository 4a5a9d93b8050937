// The command queue of a running server, for both front ends: made from the program's
// options, with the thread that gives it the time. The front end puts Shared() into its
// request settings (TRequestSettings::Command_Queue); the web API queues, lists, cancels
// and waits through Queue().
#pragma once

#include "app/core/program_options.h"
#include "commands/command_queue.h"
#include "commands/command_ticker.h"

#include <memory>

namespace portico::app {

class TCommandKeeping {
 public:
  // A queue whose commands wait Options.Command_Timeout seconds for their completion
  // unless they say otherwise; ticking starts at once.
  explicit TCommandKeeping(const TProgramOptions& Options);
  ~TCommandKeeping();  // the ticking stops first
  TCommandKeeping(const TCommandKeeping&) = delete;
  TCommandKeeping& operator=(const TCommandKeeping&) = delete;

  commands::TCommandQueue& Queue() { return *FQueue; }
  const std::shared_ptr<commands::TCommandQueue>& Shared() const { return FQueue; }

 private:
  std::shared_ptr<commands::TCommandQueue> FQueue;
  std::unique_ptr<commands::TCommandTicker> FTicker;  // after the queue it ticks: goes first
};

}  // namespace portico::app
