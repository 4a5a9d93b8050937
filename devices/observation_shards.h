// TObservationShards: observations appended by the server's I/O threads without a lock
// they share. Each thread appends to a shard of its own (found through a thread_local
// slot), whose lock only that thread and the one taking the observations ever touch, so
// that requests on different threads never wait for each other here. A shard keeps the
// room it grew to: once it has held a batch, appending allocates nothing.
#pragma once

#include "devices/device_observation.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace portico::devices {

class TObservationShards {
 public:
  // A thread's shard holds at most Max_Pending observations not yet taken; more are
  // dropped and counted (Dropped), so that a taker that stopped cannot exhaust memory.
  explicit TObservationShards(std::size_t Max_Pending = 65536);
  ~TObservationShards();
  TObservationShards(const TObservationShards&) = delete;
  TObservationShards& operator=(const TObservationShards&) = delete;

  // Appends a copy of Seen to the calling thread's shard. Any thread.
  void Append(const TDeviceObservation& Seen);

  // Adds every observation appended so far to the end of Into, each thread's in the
  // order appended, and empties the shards. Any thread; one taker at a time is the usual
  // use, several are safe.
  void TakeAll(std::vector<TDeviceObservation>& Into);

  // Observations dropped because their shard was full.
  std::uint64_t Dropped() const { return FDropped.load(std::memory_order_relaxed); }

  struct TShard;

 private:
  TShard& ShardOfThisThread();

  const std::uint64_t FSerial;
  const std::size_t FMax_Pending;
  std::atomic<std::uint64_t> FDropped{0};
  // The list of shards, not their contents: taken by a thread's first Append and by
  // TakeAll.
  std::mutex FShards_Mutex;
  std::vector<std::shared_ptr<TShard>> FShards;
};

}  // namespace portico::devices
