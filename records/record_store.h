// The record store: every answered request as a row of a SQLite file that the web page
// pages through and `sqlite3 FILE 'select ...'` reads (schema: docs/RECORDS.md), with the
// refused and lost requests, the devices and the commands beside them. Rows are
// written by a thread of the store's own, in one transaction per batch: a request's thread
// never waits for the disk. When the writer falls behind, those who add records are asked
// to hold off until the queue has room (WhenRoom, WaitForRoom), so that nothing answered
// is lost; while the file fails nobody is held and the queue's bound decides. The store watches its
// file: deleted, moved away or replaced while the server runs, it says so and carries on as
// docs/RECORDS.md tells; and it locks the file against a second server.
#pragma once

#include "records/record_filter.h"
#include "records/rejection.h"
#include "records/rejection_table.h"
#include "records/state_changes.h"
#include "records/state_tables.h"
#include "records/stored_record.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace portico::records {

struct TRecordStoreOptions {
  std::string Path;
  // How long an added record may wait before its batch is written: what a kill -9 can lose.
  std::chrono::milliseconds Batch_Interval{100};
  // Records waiting to be written, by their bytes. While the file fails, new ones beyond
  // this are not stored and are counted. While the writer is merely behind, the queue is
  // full at this bound (those who add are held, see WhenRoom) and takes records beyond it
  // up to twice the bound, one per holder; only beyond that is a record not stored.
  std::size_t Max_Queued_Bytes = std::size_t{64} * 1024 * 1024;
  // At most this many bytes of records (and at least one record) go in one transaction:
  // a backlog is written in several, so that a disk with a little room again takes what
  // fits instead of refusing the whole backlog over and over.
  std::size_t Max_Batch_Bytes = std::size_t{8} * 1024 * 1024;
  // How often, at most, the writer looks whether the path still names its file (before
  // a batch, and once after the last batch when the store falls quiet).
  std::chrono::milliseconds File_Check_Interval{1000};
  // Refused and lost requests waiting to be written: beyond this many (a file failing for
  // long under a flood of refusals) new ones are not stored, and are counted.
  std::size_t Max_Queued_Rejections = 10000;
  // While adders are held, how often at most the operator hears so.
  std::chrono::seconds Slowdown_Report_Interval{60};
};

// Records written to a file that was moved away while the store wrote to it: they stay
// there. Where is empty when the file's new name could not be known.
struct TStoredElsewhere {
  std::string Where;
  std::uint64_t Records = 0;
};

class TRecordStore {
 public:
  using TShared = std::shared_ptr<const TStoredRecord>;
  // Hears what the operator should know, one sentence each, on the writer's thread: the
  // first time records cannot be written (full disk, a file gone read-only), when writing
  // works again, what the destructor could not write, and what became of a file deleted,
  // moved or replaced under the store, and, at most once per Slowdown_Report_Interval
  // while the writer is behind, for how long adders were held ("records: the store is
  // behind; answers slowed for 12 s"). Must not throw.
  using TReport = std::function<void(const std::string& Message)>;

  // Opens the file, creating it and its schema when missing, locks it, and starts the
  // writer. Throws std::runtime_error naming the file when it cannot be opened, is not a
  // record store of this program's schema (or a newer one), or is locked by another
  // process (a second server on the same store).
  TRecordStore(TRecordStoreOptions Options, TReport On_Failure = {});
  ~TRecordStore();  // Close()
  TRecordStore(const TRecordStore&) = delete;
  TRecordStore& operator=(const TRecordStore&) = delete;

  // The highest Id in the file when it was opened (0 for a new store): new records are
  // given Ids above it.
  std::int64_t Last_Id() const;

  // Queues Record (its Id given) for the next batch; any thread, never waits.
  void Add(TShared Record);
  // Whether the queue is full while the file is being written: one who adds and may be
  // held should ask WhenRoom. A glance without the lock: it may lag behind a moment.
  bool Behind() const;
  // For one who adds records and may be held until the writer catches up (a connection
  // that reads its next request only then): when the queue is full (Max_Queued_Bytes)
  // while the file is being written, keeps Wake and returns true; the writer's thread calls
  // Wake once there is room again, or the file fails, or the store closes. Otherwise
  // (room, a failing file, a closing store) returns false and drops Wake. Wake must not
  // block or throw, and is called outside the store's locks.
  bool WhenRoom(std::function<void()> Wake);
  // For a thread that may wait (an offline import): returns once WhenRoom would return
  // false.
  void WaitForRoom();
  // Hands the store devices and commands that changed (from the roster's and the queue's
  // threads): written with the next batch of records, in its transaction, at most one
  // batch interval after they came, coalesced with what waits (a device changed again is
  // one row). Never dropped for the queue's fill (the rows are bounded by the devices and
  // commands there are): kept until written, or given up with the records at the end.
  // Any thread; never waits for the disk. After Close, nothing is kept.
  void Keep(TStateChanges Changes);
  // Queues a refused or lost request (its Id given) for the next batch, written in its
  // transaction; any thread, never waits. Beyond Max_Queued_Rejections, or after Close,
  // it is counted as not stored.
  void AddRejection(TRejectionRow Row);
  // Waits until everything added (and kept) before the call is written, or failed.
  void Flush();
  // Asks the writer to look at the path now (the operator's signal after moving files
  // about): a store that stopped writing because its file was replaced opens the path
  // again, as at the start, and refuses it again (said) when it is not a record store
  // of ours or is locked; any other store looks whether its file is still there. Any
  // thread; returns at once, the outcome is reported.
  void Reopen();
  // Writes what is queued (trying once more), then stops the writer and closes the
  // file; Add afterwards counts the record as not stored. The counts are final then.
  void Close();

  // Reading, with a connection of the reader's own (WAL: readers do not wait for the
  // writer). Reads from any thread are taken one at a time, under a mutex of the reader's.
  // Find throws TQueryTimeout once Filter.Deadline has passed.
  TRecordPage Find(const TRecordFilter& Filter);
  // Find with every column of each record (Record and Reply too).
  TWholePage FindWhole(const TRecordFilter& Filter);
  std::optional<TStoredRecord> Get(std::int64_t Id);
  // A page of the rejections table, newest first; throws TQueryTimeout past
  // Filter.Deadline.
  TRejectionPage FindRejections(const TRejectionFilter& Filter);
  // What the file held when it was opened (its records, those undeciphered, its
  // rejections with a status, its last rejection's Id): where the counters go on from.
  const TStoreCounts& Counts_At_Open() const;
  // The devices and commands the file holds, at most Max_Devices (the most recently seen)
  // and Max_Commands (the newest), with how many it holds in all: what a server started
  // again on the file takes back. Throws std::runtime_error naming the file when it
  // cannot be read.
  TKeptState ReadKept(std::size_t Max_Devices, std::size_t Max_Commands);

  std::uint64_t Stored() const;
  // Dropped beyond Max_Queued_Bytes, lost at the end, written to a file deleted before the
  // writer looked again, or turned away while the path held another program's file.
  std::uint64_t Not_Stored() const;
  // Of Stored, the records that went to files moved away, in the order they moved.
  std::vector<TStoredElsewhere> Elsewhere() const;
  // Rejections written, and those that could not be (the queue's bound, the file failing
  // at the end, another program's file at the path, a row the file refused).
  std::uint64_t Rejections_Stored() const;
  std::uint64_t Rejections_Not_Stored() const;
  const std::string& Path() const;
  // "records: N stored in FILE, M not stored", with where the records of moved files
  // went, and a word when FILE was replaced and is not the store any more.
  std::string Closing_Line() const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace portico::records
