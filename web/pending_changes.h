// The changes of devices and commands on their way to the live tail: handed over from
// the threads that make them, taken by the web thread once a batch interval. A burst of
// changes of one device or one command within a batch is sent as its last, and a flood of
// things changing at once costs a bounded amount of memory.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace portico::web {

class TPendingChanges {
 public:
  // At most Max_Changes things are kept between two Takes; Wake is called (with no lock
  // held) when the first change comes after a Take, to have the batch taken.
  TPendingChanges(std::size_t Max_Changes, std::function<void()> Wake);

  // Keeps Json as the event Event's data ("device", "command") for the thing Key until
  // the next Take, in place of one kept for the same Event and Key. A change of a thing
  // not kept yet beyond Max_Changes is counted as skipped. Any thread; nothing once
  // closed.
  void Add(std::string_view Event, std::string_view Key, std::string Json);

  struct TChange {
    std::string Event;
    std::string Json;
  };
  struct TBatch {
    std::vector<TChange> Changes;  // in the order each thing first changed
    std::size_t Skipped = 0;
  };
  // What was kept since the last Take; empty when nothing was.
  TBatch Take();
  // From now on Add keeps nothing (the server is going).
  void Close();

 private:
  const std::size_t FMax_Changes;
  const std::function<void()> FWake;
  std::mutex FMutex;
  TBatch FBatch;
  std::unordered_map<std::string, std::size_t> FPlace;  // Event "\n" Key -> index in FBatch
  bool FClosed = false;
};

}  // namespace portico::web
