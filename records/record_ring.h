// The most recent records in memory, bounded by their count and their bytes: what the web
// page reads when there is no store, and where a record just added is found before the
// store has written it. A record may be kept as its draft (records/record_draft.h): it is
// made when a search or a Get first reaches it.
//
// Every I/O thread adds a record per answered request, so adding shares no lock between
// them: each record has its place by its Id (Id modulo the count bound), with a lock of
// its own on a cache line of its own, and the count bound needs no bookkeeping: the record
// of Id replaces the one of Id - Max_Records in its place. Only the bytes' sum and the
// newest Id are shared, two atomic updates on one line.
#pragma once

#include "records/record_draft.h"
#include "records/record_filter.h"
#include "records/stored_record.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace portico::records {

class TRecordRing {
 public:
  using TShared = std::shared_ptr<const TStoredRecord>;

  TRecordRing(std::size_t Max_Records, std::size_t Max_Bytes);

  // Keeps Record, or Draft under its Id, forgetting the oldest beyond either bound; any
  // thread. The Ids are the book's, from 1 up one by one: what is kept are the records of
  // the Max_Records newest Ids (a record whose place a newer one took first is not kept),
  // fewer while their bytes are over Max_Bytes (the newest stays whatever its size).
  void Add(TShared Record);
  void Add(std::shared_ptr<TRecordDraft> Draft);
  // Any thread; throws TQueryTimeout past Filter.Deadline. Adding records never waits for it.
  TRecordPage Find(const TRecordFilter& Filter) const;
  // Find with the whole records.
  TWholePage FindWhole(const TRecordFilter& Filter) const;
  std::optional<TStoredRecord> Get(std::int64_t Id) const;
  // The record of Id as it is kept (made now when it was a draft); null when it is not kept.
  TShared Made(std::int64_t Id) const;
  // The records kept; any thread (it looks at every place: for tests and the odd report).
  std::size_t Count() const;

 private:
  // A record, or the draft it is made from, with its measure.
  struct TEntry {
    std::size_t Bytes = 0;
    TShared Record;
    std::shared_ptr<TRecordDraft> Draft;
  };
  // The place of the Ids equal modulo Max_Records. Its lock is held only to copy, swap or
  // measure its entry, never while a record is made.
  struct alignas(64) TSlot {
    std::atomic_flag Busy;
    // The Id of the entry held, 0 when none; read without the lock to count.
    std::atomic<std::int64_t> Id{0};
    TEntry Entry;
  };
  class TSlotLock;

  TSlot& SlotOf(std::int64_t Id) const;
  void Keep(std::int64_t Id, TEntry&& Entry);
  // Id's entry, when its place still holds it.
  std::optional<TEntry> EntryOf(std::int64_t Id) const;
  // The entry of Id now holds Bytes (its draft was made): counted anew, and the oldest
  // forgotten beyond the bounds. From a reader: what it makes is measured anew.
  void Remeasure(std::int64_t Id, std::size_t Bytes) const;
  // Made() of an entry found, with its new measure taken when it was made just now.
  TShared MadeAndMeasured(std::int64_t Id, const TEntry& Entry) const;
  // Forgets the oldest while the bytes are over their bound, the newest aside.
  void ForgetBeyondBytes() const;
  template <typename TPage>
  TPage FindPage(const TRecordFilter& Filter) const;

  const std::size_t FMax_Records;
  const std::size_t FMax_Bytes;
  // Changed by readers too, which measure the drafts they make.
  const std::unique_ptr<TSlot[]> FSlots;
  struct alignas(64) TCommon {
    std::atomic<std::size_t> Bytes{0};
    std::atomic<std::int64_t> Newest{0};
    // Where forgetting for the bytes starts: the records below it are forgotten already.
    // Raised under the lock of the place looked at, so that a record added late below it
    // sees that it must lower it.
    std::atomic<std::int64_t> Oldest{1};
  };
  mutable TCommon FCommon;
  // Held by the rare one forgetting records for their bytes, or lowering Oldest.
  mutable std::mutex FForget_Mutex;
};

}  // namespace portico::records
