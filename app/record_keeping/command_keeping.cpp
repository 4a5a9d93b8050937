/*
 * Makes the command queue from the program's options and starts the ticker that drives it.
 */
#include "app/record_keeping/command_keeping.h"

namespace portico::app {

namespace {

commands::TCommandQueueOptions QueueOptions(const TProgramOptions& Options) {
  commands::TCommandQueueOptions Queue_Options;
  Queue_Options.Default_Timeout = Options.Command_Timeout;
  return Queue_Options;
}

}  // namespace

TCommandKeeping::TCommandKeeping(const TProgramOptions& Options)
    : FQueue(std::make_shared<commands::TCommandQueue>(QueueOptions(Options))),
      FTicker(std::make_unique<commands::TCommandTicker>(*FQueue)) {}

// The ticker holds no share in the queue, so it must end while the queue exists.
TCommandKeeping::~TCommandKeeping() { FTicker.reset(); }

}  // namespace portico::app
