// The most recent records in memory, bounded by their count and their bytes: what the web
// page reads when there is no store, and where a record just added is found before the
// store has written it. A record may be kept as its draft (records/record_draft.h): it is
// made when a search or a Get first reaches it.
#pragma once

#include "records/record_draft.h"
#include "records/record_filter.h"
#include "records/stored_record.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace portico::records {

class TRecordRing {
 public:
  using TShared = std::shared_ptr<const TStoredRecord>;

  TRecordRing(std::size_t Max_Records, std::size_t Max_Bytes);

  // Keeps Record, or Draft under its Id (Ids rising either way), forgetting the oldest
  // beyond either bound; any thread.
  void Add(TShared Record);
  void Add(std::shared_ptr<TRecordDraft> Draft);
  // Any thread; throws TQueryTimeout past Filter.Deadline. Adding records never waits for it.
  TRecordPage Find(const TRecordFilter& Filter) const;
  // Find with the whole records.
  TWholePage FindWhole(const TRecordFilter& Filter) const;
  std::optional<TStoredRecord> Get(std::int64_t Id) const;
  std::size_t Count() const;

 private:
  // A record, or the draft it is made from.
  struct TEntry {
    std::int64_t Id = 0;
    std::size_t Bytes = 0;
    TShared Record;
    std::shared_ptr<TRecordDraft> Draft;
  };

  void Keep(TEntry Entry);
  // The entry of Id now holds Bytes (its draft was made): counted anew, and the oldest
  // forgotten beyond the bounds. From a reader: what it makes is measured anew.
  void Remeasure(std::int64_t Id, std::size_t Bytes) const;
  // Made() of an entry found, with its new measure taken when it was made just now.
  TShared MadeAndMeasured(const TEntry& Entry) const;
  // Forgets the oldest beyond either bound, the first into Gone and the others into
  // More_Gone (let go by the caller after the lock); under the lock.
  void ForgetBeyondBounds(TEntry& Gone, std::vector<TEntry>& More_Gone) const;
  template <typename TPage>
  TPage FindPage(const TRecordFilter& Filter) const;

  const std::size_t FMax_Records;
  const std::size_t FMax_Bytes;
  mutable std::mutex FMutex;
  // Changed by readers too, which measure the drafts they make.
  mutable std::deque<TEntry> FRecords;  // oldest first
  mutable std::size_t FBytes = 0;
};

}  // namespace portico::records
