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
  const std::size_t Size = Record->Size();
  std::lock_guard Lock(FMutex);
  FBytes += Size;
  FRecords.push_back(std::move(Record));
  // The newest record stays even when it alone is over the bytes' bound.
  while (FRecords.size() > 1 && (FRecords.size() > FMax_Records || FBytes > FMax_Bytes)) {
    FBytes -= FRecords.front()->Size();
    FRecords.pop_front();
  }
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
  // The records are looked at outside the lock, so that a long search never holds up
  // the server's threads adding records.
  std::vector<TShared> Records;
  {
    std::lock_guard Lock(FMutex);
    Records.assign(FRecords.begin(), FRecords.end());
  }
  // Newest first.
  for (std::size_t Index = Records.size(); Index-- > 0;) {
    const TStoredRecord& Record = *Records[Index];
    if (Filter.Before_Id && Record.Id >= *Filter.Before_Id) continue;
    if (std::chrono::steady_clock::now() >= Filter.Deadline)
      throw TQueryTimeout("the search took longer than its budget");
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
  std::lock_guard Lock(FMutex);
  // Ids rise from the oldest record to the newest.
  const auto It = std::lower_bound(FRecords.begin(), FRecords.end(), Id,
                                   [](const TShared& R, std::int64_t Key) { return R->Id < Key; });
  if (It == FRecords.end() || (*It)->Id != Id) return std::nullopt;
  return **It;
}

std::size_t TRecordRing::Count() const {
  std::lock_guard Lock(FMutex);
  return FRecords.size();
}

}  // namespace portico::records
