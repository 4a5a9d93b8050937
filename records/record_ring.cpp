#include "records/record_ring.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>
#include <utility>

namespace portico::records {

// A place's lock: held for a few moves at most, so a thread that finds it taken spins,
// giving its core away meanwhile in case the holder was preempted.
class TRecordRing::TSlotLock {
 public:
  explicit TSlotLock(TSlot& Slot) : FSlot(Slot) {
    while (FSlot.Busy.test_and_set(std::memory_order_acquire))
      while (FSlot.Busy.test(std::memory_order_relaxed)) std::this_thread::yield();
  }
  ~TSlotLock() { FSlot.Busy.clear(std::memory_order_release); }
  TSlotLock(const TSlotLock&) = delete;
  TSlotLock& operator=(const TSlotLock&) = delete;

 private:
  TSlot& FSlot;
};

TRecordRing::TRecordRing(std::size_t Max_Records, std::size_t Max_Bytes)
    : FMax_Records(Max_Records),
      FMax_Bytes(Max_Bytes),
      FSlots(Max_Records > 0 ? std::make_unique<TSlot[]>(Max_Records) : nullptr) {}

TRecordRing::TSlot& TRecordRing::SlotOf(std::int64_t Id) const {
  return FSlots[static_cast<std::uint64_t>(Id) % FMax_Records];
}

void TRecordRing::Add(TShared Record) {
  if (FMax_Records == 0) return;
  const std::int64_t Id = Record->Id;
  TEntry Entry;
  Entry.Bytes = Record->Size();
  Entry.Record = std::move(Record);
  Keep(Id, std::move(Entry));
}

void TRecordRing::Add(std::shared_ptr<TRecordDraft> Draft) {
  if (FMax_Records == 0) return;
  const std::int64_t Id = Draft->Id();
  TEntry Entry;
  Entry.Bytes = Draft->Size();
  Entry.Draft = std::move(Draft);
  Keep(Id, std::move(Entry));
}

void TRecordRing::Keep(std::int64_t Id, TEntry&& Entry) {
  if (Id <= 0) return;
  TSlot& Slot = SlotOf(Id);
  const std::size_t Added = Entry.Bytes;
  // The record this one replaces is let go after the lock: the last owner of a record
  // frees it.
  TEntry Gone;
  bool Below_Oldest = false;
  {
    TSlotLock Lock(Slot);
    const std::int64_t Held = Slot.Id.load(std::memory_order_relaxed);
    // A record Max_Records newer came first (its thread was quicker): this one is beyond
    // the count bound already.
    if (Held > Id) return;
    if (Held != 0) Gone = std::move(Slot.Entry);
    Slot.Entry = std::move(Entry);
    Slot.Id.store(Id, std::memory_order_release);
    Below_Oldest = Id < FCommon.Oldest.load(std::memory_order_relaxed);
  }
  // Forgetting passed this place before the record came (its Id given long before it was
  // added): it is found there the next time.
  if (Below_Oldest) {
    std::lock_guard Forgetting(FForget_Mutex);
    if (Id < FCommon.Oldest.load(std::memory_order_relaxed))
      FCommon.Oldest.store(Id, std::memory_order_relaxed);
  }
  // One update for both: the sum stays right in unsigned arithmetic whichever is larger.
  const std::size_t Change = Added - Gone.Bytes;
  const std::size_t Bytes = FCommon.Bytes.fetch_add(Change, std::memory_order_relaxed) + Change;
  std::int64_t Newest = FCommon.Newest.load(std::memory_order_relaxed);
  while (Newest < Id && !FCommon.Newest.compare_exchange_weak(Newest, Id, std::memory_order_release,
                                                              std::memory_order_relaxed)) {
  }
  if (Bytes > FMax_Bytes) ForgetBeyondBytes();
}

void TRecordRing::ForgetBeyondBytes() const {
  std::vector<TEntry> Gone;
  {
    std::lock_guard Forgetting(FForget_Mutex);
    const std::int64_t Newest = FCommon.Newest.load(std::memory_order_acquire);
    const std::int64_t Window = static_cast<std::int64_t>(FMax_Records);
    std::int64_t Id = std::max(FCommon.Oldest.load(std::memory_order_relaxed), Newest - Window + 1);
    // The newest record stays even when it alone is over the bytes' bound.
    while (Id < Newest && FCommon.Bytes.load(std::memory_order_relaxed) > FMax_Bytes) {
      TSlot& Slot = SlotOf(Id);
      {
        TSlotLock Lock(Slot);
        FCommon.Oldest.store(Id + 1, std::memory_order_relaxed);
        if (Slot.Id.load(std::memory_order_relaxed) == Id) {
          FCommon.Bytes.fetch_sub(Slot.Entry.Bytes, std::memory_order_relaxed);
          Gone.push_back(std::move(Slot.Entry));
          Slot.Entry = {};
          Slot.Id.store(0, std::memory_order_release);
        }
      }
      ++Id;
    }
    FCommon.Oldest.store(Id, std::memory_order_relaxed);
  }
  // Gone is let go here, after every lock.
}

std::optional<TRecordRing::TEntry> TRecordRing::EntryOf(std::int64_t Id) const {
  if (Id <= 0) return std::nullopt;
  TSlot& Slot = SlotOf(Id);
  TSlotLock Lock(Slot);
  if (Slot.Id.load(std::memory_order_relaxed) != Id) return std::nullopt;
  return Slot.Entry;
}

void TRecordRing::Remeasure(std::int64_t Id, std::size_t Bytes) const {
  TSlot& Slot = SlotOf(Id);
  std::size_t Total = 0;
  {
    TSlotLock Lock(Slot);
    if (Slot.Id.load(std::memory_order_relaxed) != Id || Slot.Entry.Bytes == Bytes) return;
    const std::size_t Change = Bytes - Slot.Entry.Bytes;
    Slot.Entry.Bytes = Bytes;
    Total = FCommon.Bytes.fetch_add(Change, std::memory_order_relaxed) + Change;
  }
  if (Total > FMax_Bytes) ForgetBeyondBytes();
}

TRecordRing::TShared TRecordRing::MadeAndMeasured(std::int64_t Id, const TEntry& Entry) const {
  if (Entry.Record) return Entry.Record;
  TShared Made = Entry.Draft->Made();
  if (Entry.Draft->Size() != Entry.Bytes) Remeasure(Id, Entry.Draft->Size());
  return Made;
}

TRecordPage TRecordRing::Find(const TRecordFilter& Filter) const {
  return FindPage<TRecordPage>(Filter);
}

TWholePage TRecordRing::FindWhole(const TRecordFilter& Filter) const {
  return FindPage<TWholePage>(Filter);
}

template <typename TPage>
TPage TRecordRing::FindPage(const TRecordFilter& Filter) const {
  const std::size_t Limit = std::clamp<std::size_t>(Filter.Limit, 1, Max_Page_Records);
  TPage Page;
  if (FMax_Records == 0) return Page;
  const TRecordMatcher Matches(Filter);
  // Newest first, from the newest added when the search starts. Each record is copied
  // out of its place under that place's lock alone and looked at (and made from its
  // draft) outside it, so that a long search never holds up the server's threads adding
  // records; one whose place a newer record took meanwhile is forgotten already.
  const std::int64_t Newest = FCommon.Newest.load(std::memory_order_acquire);
  const std::int64_t Window = static_cast<std::int64_t>(FMax_Records);
  std::int64_t Id = Newest;
  if (Filter.Before_Id) Id = std::min(Id, *Filter.Before_Id - 1);
  for (; Id > 0 && Id > Newest - Window; --Id) {
    const std::optional<TEntry> Entry = EntryOf(Id);
    if (!Entry) continue;
    if (std::chrono::steady_clock::now() >= Filter.Deadline)
      throw TQueryTimeout("the search took longer than its budget");
    const TShared Made = MadeAndMeasured(Id, *Entry);
    const TStoredRecord& Record = *Made;
    if (!Matches(Record)) continue;
    if (Page.Records.size() == Limit) {
      Page.More = true;
      break;
    }
    if constexpr (std::is_same_v<TPage, TWholePage>)
      Page.Records.push_back(Record);
    else
      Page.Records.push_back(static_cast<const TRecordRow&>(Record));
  }
  return Page;
}

std::optional<TStoredRecord> TRecordRing::Get(std::int64_t Id) const {
  if (FMax_Records == 0) return std::nullopt;
  const std::optional<TEntry> Found = EntryOf(Id);
  if (!Found) return std::nullopt;
  return *MadeAndMeasured(Id, *Found);
}

TRecordRing::TShared TRecordRing::Made(std::int64_t Id) const {
  if (FMax_Records == 0) return nullptr;
  const std::optional<TEntry> Found = EntryOf(Id);
  return Found ? MadeAndMeasured(Id, *Found) : nullptr;
}

std::size_t TRecordRing::Count() const {
  std::size_t Count = 0;
  for (std::size_t Index = 0; Index < FMax_Records; ++Index)
    if (FSlots[Index].Id.load(std::memory_order_acquire) != 0) ++Count;
  return Count;
}

}  // namespace portico::records
