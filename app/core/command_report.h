// What an answered request tells the command queue once its reply has left: that the
// queued commands its reply carries were sent, and, for a Completed request, that the
// device completed a command. Until then nothing is told: a reply that never leaves puts
// its commands back (the delivery's destructor) and completes nothing.
#pragma once

#include "commands/command_queue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace portico::app {

// A device's Completed request, as the queue hears it.
struct TCommandCompletion {
  std::uint32_t Device_Id = 0;
  std::optional<std::uint32_t> Process_Id;  // none when the request carried 0
  std::string Completed_Type;               // its name ("User_Inserted")
  bool Is_Error = false;                    // an ..._Error type
};

// A value: copies share the one delivery, which puts its commands back when the last copy
// goes without the reply having left.
struct TCommandReport {
  // Declared before Delivery, so that it outlives it: the delivery refers to it.
  std::shared_ptr<commands::TCommandQueue> Queue;
  // The queued commands the reply carries; null when none.
  std::shared_ptr<commands::TCommandDelivery> Delivery;
  std::optional<TCommandCompletion> Completion;

  // Nothing to tell: no queued command carried, no completion.
  bool Empty() const { return !Delivery && !Completion; }
  // The reply has left, at Time, and is kept as the record Record_Id (0: none kept): the
  // completion is told first (it completes a command sent before, never one this reply
  // carries), then the delivery is sent. Once only; later calls do nothing.
  void ReplySent(std::int64_t Record_Id, commands::TCommandTime Time);
};

}  // namespace portico::app
