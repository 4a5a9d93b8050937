/*
 * Checks the buffers that observing threads append to and a taker empties, first by themselves and
 * then inside a roster. Append takes an observation from the calling thread, and TakeAll adds what
 * is waiting to the end of the caller's vector. The tests ask for order within one thread, nothing
 * taken twice, a count of what a full shard drops, and observations that outlast their thread. The
 * roster must then count the requests of several threads while another reads.
 */
#include "devices/device_roster.h"
#include "devices/observation_shards.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

namespace portico::devices {
namespace {

using namespace std::chrono;

// Sequence becomes milliseconds, so a taken observation shows its place in its thread's order.
TDeviceObservation Seen(std::uint32_t Id, int Sequence) {
  TDeviceObservation S;
  S.Device_Id = Id;
  S.Peer_Address = "127.0.0.1";
  S.Time_Received = sys_days{January / 4 / 2027} + milliseconds(Sequence);
  S.Message_Type = 2;
  return S;
}

TEST(ObservationShards, EveryThreadsObservationsAreTakenOnceInTheirOrder) {
  TObservationShards Shards;
  constexpr int Threads = 4;
  constexpr int Each = 2000;
  std::vector<TDeviceObservation> Taken;
  std::atomic<int> Running{Threads};
  std::vector<std::thread> Workers;
  for (int t = 0; t < Threads; ++t)
    Workers.emplace_back([&, t] {
      for (int i = 0; i < Each; ++i) Shards.Append(Seen(static_cast<std::uint32_t>(t + 1), i));
      // Counted down after the thread's last append, so 0 means that all are in.
      --Running;
    });
  // Taken while they append, as the roster's thread does.
  while (Running > 0) Shards.TakeAll(Taken);
  for (auto& W : Workers) W.join();
  // Takes what was appended between the start of the loop's last take and the end of the threads.
  Shards.TakeAll(Taken);
  ASSERT_EQ(Taken.size(), static_cast<std::size_t>(Threads * Each));
  // The next sequence expected from each thread; no order is asked between threads.
  std::vector<int> Next(Threads, 0);
  for (const auto& S : Taken) {
    const auto t = S.Device_Id - 1;
    EXPECT_EQ(S.Time_Received, Seen(S.Device_Id, Next[t]).Time_Received) << "thread " << t;
    ++Next[t];
  }
  Shards.TakeAll(Taken);
  EXPECT_EQ(Taken.size(), static_cast<std::size_t>(Threads * Each)) << "nothing twice";
}

TEST(ObservationShards, AFullShardDropsAndCounts) {
  TObservationShards Shards(3);
  // One thread fills one shard: three fit and two are dropped.
  for (int i = 0; i < 5; ++i) Shards.Append(Seen(1, i));
  EXPECT_EQ(Shards.Dropped(), 2u);
  std::vector<TDeviceObservation> Taken;
  Shards.TakeAll(Taken);
  EXPECT_EQ(Taken.size(), 3u);
  Shards.Append(Seen(1, 9));
  Shards.TakeAll(Taken);
  EXPECT_EQ(Taken.size(), 4u) << "room again once taken";
}

TEST(ObservationShards, AThreadOutlivesItsOwnerAndAnOwnerOutlivesItsThreads) {
  std::vector<TDeviceObservation> Taken;
  {
    TObservationShards Shards;
    // The thread has ended before its observation is taken.
    std::thread([&] { Shards.Append(Seen(1, 0)); }).join();
    Shards.TakeAll(Taken);
    // Not taken before the owner goes, so it goes too: at the end Taken holds devices 1 and 3.
    Shards.Append(Seen(2, 0));  // this thread's shard
  }
  // A new owner, perhaps at the same address: this thread's slot of the old one is not
  // taken for it.
  TObservationShards Next;
  Next.Append(Seen(3, 0));
  Next.TakeAll(Taken);
  ASSERT_EQ(Taken.size(), 2u);
  EXPECT_EQ(Taken[1].Device_Id, 3u);
}

// The roster under threads that observe while others read: every request is counted once
// (built under ThreadSanitizer by the tsan preset).
TEST(DeviceRoster, CountsEveryRequestObservedFromManyThreadsWhileBeingRead) {
  TRosterOptions Options;
  // Well above the ten devices used, as forgetting one would lose its counts.
  Options.Max_Devices = 100;
  TDeviceRoster Roster(Options, nullptr);
  constexpr int Threads = 4;
  constexpr int Each = 3000;
  std::atomic<bool> Done{false};
  std::thread Reader([&] {
    while (!Done) {
      (void)Roster.Snapshot();
      (void)Roster.Find(TDeviceKey::Of(1, ""));
    }
  });
  std::vector<std::thread> Workers;
  for (int t = 0; t < Threads; ++t)
    Workers.emplace_back([&, t] {
      for (int i = 0; i < Each; ++i)
        Roster.Observe(Seen(static_cast<std::uint32_t>(i % 10 + 1), t * Each + i));
    });
  for (auto& W : Workers) W.join();
  Done = true;
  Reader.join();
  std::uint64_t Counted = 0;
  // The snapshot merges what still waits, so the count is complete: 4 x 3000 = 12000.
  for (const auto& View : Roster.Snapshot())
    for (const auto& [Type, Count] : View.Requests) Counted += Count;
  EXPECT_EQ(Counted, static_cast<std::uint64_t>(Threads * Each));
  EXPECT_EQ(Roster.Size(), 10u);
  EXPECT_EQ(Roster.Dropped(), 0u);
}

}  // namespace
}  // namespace portico::devices
