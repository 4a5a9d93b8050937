// The record store: every answered request as a row of a SQLite file that the web page
// pages through and `sqlite3 FILE 'select ...'` reads (schema: docs/RECORDS.md). Rows are
// written by a thread of the store's own, in one transaction per batch, so a request's
// thread never waits for the disk.
#pragma once

#include "records/record_filter.h"
#include "records/stored_record.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace portico::records {

struct TRecordStoreOptions {
  std::string Path;
  // How long an added record may wait before its batch is written: what a kill -9 can lose.
  std::chrono::milliseconds Batch_Interval{100};
  // Records waiting to be written (also while the file fails), by their bytes; beyond
  // this, new ones are not stored and are counted.
  std::size_t Max_Queued_Bytes = std::size_t{64} * 1024 * 1024;
};

class TRecordStore {
 public:
  using TShared = std::shared_ptr<const TStoredRecord>;
  // Hears what the operator should know, one sentence each, on the writer's thread: the
  // first time records cannot be written (full disk, a file gone read-only), when writing
  // works again, and what the destructor could not write. Must not throw.
  using TReport = std::function<void(const std::string& Message)>;

  // Opens the file, creating it and its schema when missing, and starts the writer.
  // Throws std::runtime_error naming the file when it cannot be opened or is not a record
  // store of this program's schema (or a newer one).
  TRecordStore(TRecordStoreOptions Options, TReport On_Failure = {});
  ~TRecordStore();  // writes what is queued (trying once more), then stops the writer
  TRecordStore(const TRecordStore&) = delete;
  TRecordStore& operator=(const TRecordStore&) = delete;

  // The highest Id in the file when it was opened (0 for a new store): new records are
  // given Ids above it.
  std::int64_t Last_Id() const;

  // Queues Record (its Id given) for the next batch; any thread, never waits for the disk.
  void Add(TShared Record);
  // Waits until everything added before the call is written, or failed.
  void Flush();

  // Reading, with a connection of the reader's own (WAL: readers do not wait for the
  // writer). Reads from any thread are taken one at a time. Find throws TQueryTimeout
  // once Filter.Deadline has passed.
  TRecordPage Find(const TRecordFilter& Filter);
  std::optional<TStoredRecord> Get(std::int64_t Id);

  std::uint64_t Stored() const;
  std::uint64_t Not_Stored() const;  // dropped beyond Max_Queued_Bytes, or lost at the end
  const std::string& Path() const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace portico::records
