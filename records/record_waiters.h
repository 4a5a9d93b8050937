// TRecordWaiters: who waits for a record yet to come (the API's /api/wait), told of every
// record the book keeps on the thread that keeps it. With nobody waiting, telling costs
// one atomic load and takes no lock: the answering threads pay nothing for a feature
// nobody uses.
#pragma once

#include "records/record_filter.h"
#include "records/stored_record.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace portico::records {

class TRecordWaiters {
 public:
  using TShared = std::shared_ptr<const TStoredRecord>;
  // Hears the record a wait was for, once, on the thread that kept it, with no lock held.
  // It must not block and must not call Add (Remove is allowed).
  using TFound = std::function<void(const TShared& Record)>;

  // At most Max_Waiters wait at once.
  explicit TRecordWaiters(std::size_t Max_Waiters = 1024) : FMax_Waiters(Max_Waiters) {}
  TRecordWaiters(const TRecordWaiters&) = delete;
  TRecordWaiters& operator=(const TRecordWaiters&) = delete;

  // Waits for the first record told from now on that has an Id above After and passes
  // Filter's filters (its paging and deadline aside). Returns a number for Remove, or 0
  // when Max_Waiters wait already (On_Found is then never called).
  std::uint64_t Add(TRecordFilter Filter, std::int64_t After, TFound On_Found);
  // Stops a wait (its client went, or it timed out); false when it had ended. Once this
  // returns, On_Found is not called any more, though it may be running on another thread.
  bool Remove(std::uint64_t Wait);

  // A record was kept: the waits it matches end with it. Any thread.
  void Tell(const TShared& Record);

  std::size_t Size() const { return FCount.load(std::memory_order_acquire); }

 private:
  struct TWait {
    TWait(TRecordFilter Filter_, std::int64_t After_, TFound On_Found_)
        : Filter(std::move(Filter_)),
          Matcher(Filter),
          After(After_),
          On_Found(std::move(On_Found_)) {}
    TRecordFilter Filter;
    TRecordMatcher Matcher;  // over Filter, which lives as long
    std::int64_t After;
    TFound On_Found;
  };

  const std::size_t FMax_Waiters;
  mutable std::mutex FMutex;
  std::uint64_t FLast = 0;
  std::unordered_map<std::uint64_t, std::unique_ptr<TWait>> FWaits;
  std::atomic<std::size_t> FCount{0};  // FWaits.size(), read without the lock
};

}  // namespace portico::records
