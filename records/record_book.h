// Where answered requests go once their reply has left: the record store's file when one
// was asked for, the most recent records kept in memory for the web page, and whoever
// follows them live (the page's live tail). One book per server; Add is called from the
// server's threads, Find and Get from the web server's.
#pragma once

#include "records/record_draft.h"
#include "records/record_filter.h"
#include "records/record_waiters.h"
#include "records/rejection.h"
#include "records/stored_record.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace portico::records {

class TRecordStore;
class TRecordRing;
class TRejectionList;

// How many requests were answered, refused and undeciphered: since the book was made, and
// with a store, those its file held already when it was opened.
struct TRecordCounters {
  std::uint64_t Answered = 0;
  std::uint64_t Rejected = 0;  // refused with a status (lost requests aside)
  std::uint64_t Lost = 0;      // a connection closed within a request, or one not complete in time
  std::uint64_t Undeciphered = 0;  // answered requests with something that deciphered to nothing
  // Records and rejections the store could not keep (its file failing).
  std::uint64_t Not_Stored = 0;
};

struct TRecordBookOptions {
  // The store's file; empty: no store, the page reads the records kept in memory.
  std::string Store_Path;
  // The most recent records kept in memory, bounded by count and by their bytes (0: none).
  std::size_t Ring_Records = 10000;
  std::size_t Ring_Bytes = std::size_t{64} * 1024 * 1024;
  // The most recent refused and lost requests kept in memory, by count and bytes (0: none).
  std::size_t Kept_Rejections = 1000;
  std::size_t Kept_Rejection_Bytes = std::size_t{1024} * 1024;
};

class TRecordBook final : public IRecordSource {
 public:
  using TShared = std::shared_ptr<const TStoredRecord>;
  // Hears of each added record on the thread that added it; must not block.
  using TFollower = std::function<void(const TShared&)>;
  using TReport = std::function<void(const std::string& Message)>;

  // Opens (creating when missing) the store's file when a path is given; throws
  // std::runtime_error naming the file when it cannot be used (not a record store, a
  // newer schema). On_Failure hears the store's failures (see TRecordStore).
  TRecordBook(TRecordBookOptions Options, TReport On_Failure = {});
  ~TRecordBook();  // everything added is written to the store first
  TRecordBook(const TRecordBook&) = delete;
  TRecordBook& operator=(const TRecordBook&) = delete;

  // Gives Record its Id, keeps it, and tells the follower; returns the Id. Any thread;
  // never waits.
  std::int64_t Add(TStoredRecord Record);
  // Adds a record kept as its draft: while nothing takes each record as it comes (no
  // store, no follower listening, nobody waiting) it is kept in memory as it stands, made
  // when first read; otherwise it is made now and added as above. Any thread; never waits.
  std::int64_t Add(std::shared_ptr<TRecordDraft> Draft);
  // Whether one who adds is to hold off until the store's writer has caught up: see
  // TRecordStore::Behind and WhenRoom (false without a store: memory is never behind).
  bool Behind() const;
  bool WhenRoom(std::function<void()> Wake);
  // Returns once the store has room for more (at once without a store, or while its file
  // fails); for a thread that may wait.
  void WaitForRoom();
  // Keeps a request the server refused (Status its answer) or lost (Status 0): gives it
  // its Id, its time when it has none (now), its reason as kept (KeptReason), and counts
  // a refusal; then in memory and in the store's next batch. Returns the Id. Any thread;
  // never waits.
  std::int64_t KeepRejection(TRejectionRow Row);
  TRecordCounters Counters() const;

  // One follower at a time (the web server); empty to stop following.
  void Follow(TFollower Follower);
  // Whether the follower is told of records (true until said otherwise): one that only
  // wants them while someone watches says when nobody does, and the records then cost it
  // nothing. Any thread.
  void FollowerListens(bool Listens);
  // Who waits for a record to come: told of every record added, after the follower.
  TRecordWaiters& Waiters() { return FWaiters; }
  // The Id the newest record added was given; 0 before any (or the store's last).
  std::int64_t Last_Id() const { return FNext_Id.load(std::memory_order_relaxed) - 1; }

  // IRecordSource: from the store when there is one, else from memory. Get looks in
  // memory first, so a record just added is found before its batch is written.
  TRecordPage Find(const TRecordFilter& Filter) override;
  std::optional<TStoredRecord> Get(std::int64_t Id) override;
  // Find over the records kept in memory only: with a store, those not yet written to
  // its file are found here too (the newest of them; none when none are kept in memory).
  TRecordPage FindInMemory(const TRecordFilter& Filter);
  // Find with every column of each record, from the store when there is one, else from
  // memory (an export's batch).
  TWholePage FindWhole(const TRecordFilter& Filter);
  // The refused and lost requests, newest first: from memory, and with a store from its
  // file too (those of earlier runs, and those memory forgot), each once; one just kept
  // is found before its batch is written. From the web server's reading threads;
  // throws TQueryTimeout past Filter.Deadline.
  TRejectionPage FindRejections(const TRejectionFilter& Filter);

  // Waits until everything added so far is in the store's file (nothing without a store).
  void Flush();
  // The store's Reopen and Close (nothing without a store); after CloseStore its counts
  // are final and records added are counted as not stored.
  void ReopenStore();
  void CloseStore();
  const TRecordStore* Store() const { return FStore.get(); }
  TRecordStore* Store() { return FStore.get(); }

 private:
  const TRecordBookOptions FOptions;
  std::unique_ptr<TRecordStore> FStore;
  std::unique_ptr<TRecordRing> FRing;
  std::unique_ptr<TRejectionList> FRejections;
  std::atomic<std::int64_t> FNext_Id{1};
  std::atomic<std::int64_t> FNext_Rejection_Id{1};
  // Every record added takes the next Id: the answered requests are counted by them.
  std::int64_t FFirst_Id = 1;
  std::uint64_t FAnswered_Before = 0;  // those the store's file held when opened
  std::atomic<std::uint64_t> FRejected{0};
  std::atomic<std::uint64_t> FLost{0};
  std::atomic<std::uint64_t> FUndeciphered{0};
  std::mutex FFollower_Mutex;
  std::shared_ptr<const TFollower> FFollower;
  bool FListens = true;
  // A follower that listens: read without the lock on every record added.
  std::atomic<bool> FTell_Follower{false};
  std::int64_t NextId(std::uint32_t Undeciphered);
  void Tell(const TShared& Record);
  TRecordWaiters FWaiters;
};

}  // namespace portico::records
