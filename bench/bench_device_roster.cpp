// What the roster costs the threads that answer requests: Observe from two threads at once
// (each appends to a shard of its own), against the same appends to one list under a
// plain mutex both threads take. In each, the first thread empties what was appended
// every 4096 requests, so that nothing grows without end: BM_RosterObserve by merging it
// into the roster's devices (the merging's cost is in its figures), BM_ShardsAppend and
// BM_PlainMutexAppend by taking it, the two ways of locking side by side.
#include "devices/device_roster.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace portico::bench {
namespace {

using devices::TDeviceObservation;

constexpr std::int64_t Drain_Every = 4096;

TDeviceObservation Heartbeat(std::int64_t i, int Thread) {
  TDeviceObservation Seen;
  Seen.Device_Id = static_cast<std::uint32_t>(1 + (i % 100) + 100 * Thread);
  Seen.Peer_Address = "192.168.1.20";
  Seen.Time_Received = std::chrono::system_clock::now();
  Seen.Message_Type = 2;
  Seen.Session_Id = "S-42";
  return Seen;
}

devices::TDeviceRoster& Roster() {
  static devices::TDeviceRoster Shared(devices::TRosterOptions{}, nullptr);
  return Shared;
}

void BM_RosterObserve(benchmark::State& State) {
  auto& R = Roster();
  std::int64_t i = 0;
  for (auto _ : State) {
    R.Observe(Heartbeat(i, State.thread_index()));
    if (State.thread_index() == 0 && ++i % Drain_Every == 0) benchmark::DoNotOptimize(R.Size());
    if (State.thread_index() != 0) ++i;
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_RosterObserve)->Threads(1)->Threads(2)->UseRealTime();

devices::TObservationShards& Shards() {
  static devices::TObservationShards Shared;
  return Shared;
}

// The shards alone, emptied as the plain list is: the two locking designs side by side.
void BM_ShardsAppend(benchmark::State& State) {
  auto& S = Shards();
  std::int64_t i = 0;
  std::vector<TDeviceObservation> Taken;
  for (auto _ : State) {
    S.Append(Heartbeat(i, State.thread_index()));
    if (State.thread_index() == 0 && ++i % Drain_Every == 0) {
      S.TakeAll(Taken);
      benchmark::DoNotOptimize(Taken.data());
      Taken.clear();
    }
    if (State.thread_index() != 0) ++i;
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_ShardsAppend)->Threads(1)->Threads(2)->UseRealTime();

struct TLockedList {
  std::mutex Mutex;
  std::vector<TDeviceObservation> Pending;
};

TLockedList& List() {
  static TLockedList Shared;
  return Shared;
}

void BM_PlainMutexAppend(benchmark::State& State) {
  auto& L = List();
  std::int64_t i = 0;
  std::vector<TDeviceObservation> Taken;
  for (auto _ : State) {
    TDeviceObservation Seen = Heartbeat(i, State.thread_index());
    {
      std::lock_guard Lock(L.Mutex);
      L.Pending.push_back(std::move(Seen));
    }
    if (State.thread_index() == 0 && ++i % Drain_Every == 0) {
      {
        std::lock_guard Lock(L.Mutex);
        Taken.swap(L.Pending);
      }
      benchmark::DoNotOptimize(Taken.data());
      Taken.clear();
    }
    if (State.thread_index() != 0) ++i;
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_PlainMutexAppend)->Threads(1)->Threads(2)->UseRealTime();

}  // namespace
}  // namespace portico::bench
