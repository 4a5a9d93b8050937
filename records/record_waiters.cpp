#include "records/record_waiters.h"

#include <utility>
#include <vector>

namespace portico::records {

std::uint64_t TRecordWaiters::Add(TRecordFilter Filter, std::int64_t After, TFound On_Found) {
  auto Wait = std::make_unique<TWait>(std::move(Filter), After, std::move(On_Found));
  std::lock_guard Lock(FMutex);
  if (FWaits.size() >= FMax_Waiters) return 0;
  const std::uint64_t Number = ++FLast;
  FWaits.emplace(Number, std::move(Wait));
  FCount.store(FWaits.size(), std::memory_order_release);
  return Number;
}

bool TRecordWaiters::Remove(std::uint64_t Wait) {
  std::unique_ptr<TWait> Gone;  // let go outside the lock: its callback holds a connection
  std::lock_guard Lock(FMutex);
  const auto Found = FWaits.find(Wait);
  if (Found == FWaits.end()) return false;
  Gone = std::move(Found->second);
  FWaits.erase(Found);
  FCount.store(FWaits.size(), std::memory_order_release);
  return true;
}

void TRecordWaiters::Tell(const TShared& Record) {
  if (FCount.load(std::memory_order_acquire) == 0) return;
  std::vector<std::unique_ptr<TWait>> Ended;
  {
    std::lock_guard Lock(FMutex);
    for (auto It = FWaits.begin(); It != FWaits.end();) {
      TWait& Wait = *It->second;
      if (Record->Id > Wait.After && Wait.Matcher(*Record)) {
        Ended.push_back(std::move(It->second));
        It = FWaits.erase(It);
      } else {
        ++It;
      }
    }
    FCount.store(FWaits.size(), std::memory_order_release);
  }
  for (const auto& Wait : Ended) Wait->On_Found(Record);
}

}  // namespace portico::records
