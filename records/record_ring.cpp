#include "records/record_ring.h"

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>
#include <vector>

namespace portico::records {

TRecordRing::TRecordRing(std::size_t Max_Records, std::size_t Max_Bytes)
    : FMax_Records(Max_Records), FMax_Bytes(Max_Bytes) {}

void TRecordRing::Add(TShared Record) {
  if (FMax_Records == 0) return;
  TEntry Entry;
  Entry.Id = Record->Id;
  Entry.Bytes = Record->Size();
  Entry.Record = std::move(Record);
  Keep(std::move(Entry));
}

void TRecordRing::Add(std::shared_ptr<TRecordDraft> Draft) {
  if (FMax_Records == 0) return;
  TEntry Entry;
  Entry.Id = Draft->Id();
  Entry.Bytes = Draft->Size();
  Entry.Draft = std::move(Draft);
  Keep(std::move(Entry));
}

void TRecordRing::Keep(TEntry Entry) {
  // What is forgotten is let go after the lock: the last owner of a record frees it.
  TEntry Gone;
  std::vector<TEntry> More_Gone;
  std::lock_guard Lock(FMutex);
  FBytes += Entry.Bytes;
  FRecords.push_back(std::move(Entry));
  ForgetBeyondBounds(Gone, More_Gone);
}

void TRecordRing::ForgetBeyondBounds(TEntry& Gone, std::vector<TEntry>& More_Gone) const {
  // The newest record stays even when it alone is over the bytes' bound.
  while (FRecords.size() > 1 && (FRecords.size() > FMax_Records || FBytes > FMax_Bytes)) {
    FBytes -= FRecords.front().Bytes;
    if (!Gone.Record && !Gone.Draft)
      Gone = std::move(FRecords.front());
    else
      More_Gone.push_back(std::move(FRecords.front()));
    FRecords.pop_front();
  }
}

void TRecordRing::Remeasure(std::int64_t Id, std::size_t Bytes) const {
  TEntry Gone;
  std::vector<TEntry> More_Gone;
  std::lock_guard Lock(FMutex);
  const auto It = std::lower_bound(FRecords.begin(), FRecords.end(), Id,
                                   [](const TEntry& E, std::int64_t Key) { return E.Id < Key; });
  if (It == FRecords.end() || It->Id != Id || It->Bytes == Bytes) return;
  FBytes = FBytes - It->Bytes + Bytes;
  It->Bytes = Bytes;
  ForgetBeyondBounds(Gone, More_Gone);
}

TRecordRing::TShared TRecordRing::MadeAndMeasured(const TEntry& Entry) const {
  if (Entry.Record) return Entry.Record;
  TShared Made = Entry.Draft->Made();
  if (Entry.Draft->Size() != Entry.Bytes) Remeasure(Entry.Id, Entry.Draft->Size());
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
  const TRecordMatcher Matches(Filter);
  // The records are looked at (and made from their drafts) outside the lock, so that a
  // long search never holds up the server's threads adding records.
  std::vector<TEntry> Records;
  {
    std::lock_guard Lock(FMutex);
    Records.assign(FRecords.begin(), FRecords.end());
  }
  // Newest first.
  for (std::size_t Index = Records.size(); Index-- > 0;) {
    const TEntry& Entry = Records[Index];
    if (Filter.Before_Id && Entry.Id >= *Filter.Before_Id) continue;
    if (std::chrono::steady_clock::now() >= Filter.Deadline)
      throw TQueryTimeout("the search took longer than its budget");
    const TShared Made = MadeAndMeasured(Entry);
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
  TEntry Found;
  {
    std::lock_guard Lock(FMutex);
    // Ids rise from the oldest record to the newest.
    const auto It = std::lower_bound(FRecords.begin(), FRecords.end(), Id,
                                     [](const TEntry& E, std::int64_t Key) { return E.Id < Key; });
    if (It == FRecords.end() || It->Id != Id) return std::nullopt;
    Found = *It;
  }
  return *MadeAndMeasured(Found);
}

std::size_t TRecordRing::Count() const {
  std::lock_guard Lock(FMutex);
  return FRecords.size();
}

}  // namespace portico::records
