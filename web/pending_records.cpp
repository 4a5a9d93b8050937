/*
 * Gathers records in a ring of bounded size under one mutex: Add fills it and then overwrites the
 * oldest, Take hands the batch over oldest first and starts the ring anew.
 */
#include "web/pending_records.h"

#include <algorithm>
#include <utility>

namespace portico::web {

TPendingRecords::TPendingRecords(std::size_t Max_Records, std::function<void()> Wake)
    : FMax_Records(std::max<std::size_t>(1, Max_Records)), FWake(std::move(Wake)) {}

void TPendingRecords::Add(TShared Record) {
  std::lock_guard Lock(FMutex);
  if (FClosed) return;
  if (FRecords.size() < FMax_Records) {
    FRecords.push_back(std::move(Record));
    // Posting under the lock is what lets Close promise that no post follows it.
    if (FRecords.size() == 1 && FSkipped == 0) FWake();
    return;
  }
  FRecords[FNext] = std::move(Record);
  FNext = (FNext + 1) % FMax_Records;
  ++FSkipped;
}

TPendingRecords::TBatch TPendingRecords::Take() {
  TBatch Batch;
  std::lock_guard Lock(FMutex);
  // With room for 3 and records 1 to 5 added, the ring holds 4, 5, 3 and FNext is 2, so the
  // rotation gives 3, 4, 5, with 2 skipped.
  std::rotate(FRecords.begin(), FRecords.begin() + static_cast<std::ptrdiff_t>(FNext),
              FRecords.end());
  Batch.Records.swap(FRecords);
  Batch.Skipped = std::exchange(FSkipped, 0);
  FNext = 0;
  return Batch;
}

void TPendingRecords::Close() {
  std::lock_guard Lock(FMutex);
  FClosed = true;
  FRecords.clear();
}

}  // namespace portico::web
