// TStateKeeping: the roster's devices and the queue's commands kept in the record store's
// file beside the records, so that a server started again on the same file knows its
// devices and goes on with its commands. At its start it takes back what the file holds;
// from then on each change reaches the store from the roster's thread (its merge, about
// every 100 ms) and from the queue's changes, and goes into the file with the next batch
// of records.
#pragma once

#include "commands/command_queue.h"
#include "devices/device_figures.h"
#include "devices/device_roster.h"
#include "records/record_store.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace portico::app {

// The most devices and commands taken back from a file: as many as the roster and the
// queue hold by default.
inline constexpr std::size_t Max_Kept_Devices = 10000;
inline constexpr std::size_t Max_Kept_Commands = 100000;

class TStateKeeping {
 public:
  using TReport = std::function<void(const std::string& Message)>;

  // Takes back Store's devices into Roster (each in the state it is in now under Limits)
  // and its commands into Queue (TCommandQueue::Restore), at most Max_Kept_Devices (the
  // most recently seen) and Max_Kept_Commands (the newest); Report hears when the file
  // held more, or rows this program cannot read, which are left out. Then hands Store
  // every change of either until Close. Call it before the server answers a request.
  // Throws std::runtime_error when the file cannot be read.
  TStateKeeping(records::TRecordStore& Store, devices::TDeviceRoster& Roster,
                const devices::TStateLimits& Limits, commands::TCommandQueue& Queue,
                const TReport& Report);
  ~TStateKeeping();  // Close()
  TStateKeeping(const TStateKeeping&) = delete;
  TStateKeeping& operator=(const TStateKeeping&) = delete;

  // Hands the store the roster's changes not yet told (what was observed since its last
  // merge), then nothing more reaches the store: the queue's listener is forgotten and
  // the roster's hands nothing on. The roster and the queue must still exist.
  void Close();

 private:
  struct TSink;
  std::shared_ptr<TSink> FSink;
  devices::TDeviceRoster* FRoster = nullptr;
  commands::TCommandQueue* FQueue = nullptr;
  std::uint64_t FListener = 0;
};

}  // namespace portico::app
