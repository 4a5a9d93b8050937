// The records added since the live tail's last event, handed from the server's threads
// (where the book tells of each) to the web thread, which takes them a batch at a time.
#pragma once

#include "records/record_book.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace portico::web {

class TPendingRecords {
 public:
  using TShared = records::TRecordBook::TShared;

  struct TBatch {
    std::vector<TShared> Records;  // oldest first
    std::size_t Skipped = 0;       // older records of the batch left out
  };

  // Keeps at most Max_Records (at least 1) of a batch, the newest. Wake asks the web
  // thread to Take the batch later; it is called on the adding thread for the first
  // record of each batch, with this object's lock held, so it may only post.
  TPendingRecords(std::size_t Max_Records, std::function<void()> Wake);

  // Any thread. Costs a lock, a copy of the pointer and, once per batch, Wake.
  void Add(TShared Record);
  // The batch so far, emptied; the next Add starts a new one.
  TBatch Take();
  // From now on Add keeps nothing and Wake is not called (what Wake posts to is going).
  void Close();

 private:
  const std::size_t FMax_Records;
  const std::function<void()> FWake;
  std::mutex FMutex;
  // Filled up to FMax_Records, then overwritten in turn from FNext: the oldest goes.
  std::vector<TShared> FRecords;
  std::size_t FNext = 0;
  std::size_t FSkipped = 0;
  bool FClosed = false;
};

}  // namespace portico::web
