#include "devices/observation_shards.h"

#include "devices/spin_lock.h"

#include <algorithm>
#include <utility>

namespace portico::devices {

struct TObservationShards::TShard {
  // Held by the shard's thread for one append, by the taker for one swap.
  TSpinLock Lock;
  std::vector<TDeviceObservation> Pending;
  // The taker's alone (under FShards_Mutex): what it swapped out of Pending, given back
  // empty with its room, so that appending allocates nothing once both have grown.
  std::vector<TDeviceObservation> Taken;
  // Set when its thread has ended (nothing more will come) or its owner is gone (nobody
  // takes from it any more).
  std::atomic<bool> Thread_Gone{false};
  std::atomic<bool> Owner_Gone{false};
};

namespace {

std::atomic<std::uint64_t> Next_Serial{1};

// The observations a shard keeps room for once taken: a tenth of a second of a busy
// thread's requests.
constexpr std::size_t Room_Kept = 4096;

// The shards this thread appends to, one per owner it has appended to, by the owner's
// serial: a new owner at a dead one's address is never taken for it. At the thread's end
// its shards are marked, so that their owners let them go.
struct TThreadSlots {
  std::vector<std::pair<std::uint64_t, std::shared_ptr<TObservationShards::TShard>>> Slots;

  ~TThreadSlots() {
    for (auto& [Serial, Shard] : Slots) Shard->Thread_Gone.store(true, std::memory_order_release);
  }
};

thread_local TThreadSlots This_Thread;
// The shard this thread appended to last, by its owner's serial (serials are never used
// twice): found without going through the slots, whose thread_local has a destructor and
// so an initialisation check at each use.
thread_local std::uint64_t Last_Serial = 0;
thread_local TObservationShards::TShard* Last_Shard = nullptr;

}  // namespace

TObservationShards::TObservationShards(std::size_t Max_Pending)
    : FSerial(Next_Serial.fetch_add(1)), FMax_Pending(Max_Pending) {}

TObservationShards::~TObservationShards() {
  std::lock_guard Lock(FShards_Mutex);
  for (auto& Shard : FShards) Shard->Owner_Gone.store(true, std::memory_order_release);
}

TObservationShards::TShard& TObservationShards::ShardOfThisThread() {
  if (Last_Serial == FSerial) return *Last_Shard;
  auto& Slots = This_Thread.Slots;
  for (auto& [Serial, Shard] : Slots)
    if (Serial == FSerial) {
      Last_Serial = FSerial;
      Last_Shard = Shard.get();
      return *Shard;
    }
  // This thread's first observation for this owner: the shards of owners gone are let go
  // first, so that a thread that outlives many owners (a test's) keeps few.
  std::erase_if(Slots, [](const auto& Slot) {
    return Slot.second->Owner_Gone.load(std::memory_order_acquire);
  });
  auto Shard = std::make_shared<TShard>();
  {
    std::lock_guard Lock(FShards_Mutex);
    FShards.push_back(Shard);
  }
  Slots.emplace_back(FSerial, Shard);
  Last_Serial = FSerial;
  Last_Shard = Shard.get();
  return *Shard;
}

void TObservationShards::Append(const TDeviceObservation& Seen) {
  TShard& Shard = ShardOfThisThread();
  std::lock_guard Lock(Shard.Lock);
  if (Shard.Pending.size() >= FMax_Pending) {
    FDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Shard.Pending.push_back(Seen);
}

void TObservationShards::TakeAll(std::vector<TDeviceObservation>& Into) {
  std::lock_guard Lock(FShards_Mutex);
  for (auto& Shard : FShards) {
    {
      std::lock_guard Shard_Lock(Shard->Lock);
      Shard->Pending.swap(Shard->Taken);
    }
    Into.insert(Into.end(), Shard->Taken.begin(), Shard->Taken.end());
    Shard->Taken.clear();
    // The room of a burst is let go: a thread keeps what an ordinary batch needs.
    if (Shard->Taken.capacity() > Room_Kept) std::vector<TDeviceObservation>().swap(Shard->Taken);
  }
  // A shard whose thread has ended gets nothing more once emptied.
  std::erase_if(FShards, [](const std::shared_ptr<TShard>& Shard) {
    if (!Shard->Thread_Gone.load(std::memory_order_acquire)) return false;
    std::lock_guard Shard_Lock(Shard->Lock);
    return Shard->Pending.empty();
  });
}

}  // namespace portico::devices
