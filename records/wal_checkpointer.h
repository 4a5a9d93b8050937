// Copying the store's write-ahead log back into its database file on a thread of its own.
// SQLite does this on the committing connection by default, which would make the store's
// writer wait for the copy and its fsyncs (about a third of its time at full speed); here
// the writer only says that the log has grown, and the copy runs beside it.
#pragma once

#include "records/sqlite_handle.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace portico::records {

class TWalCheckpointer {
 public:
  // Opens a connection of its own to Path (a record store in WAL mode) and takes over the
  // checkpoints of Writer, whose commits then only ask for one once its log holds
  // Wal_Bytes (SQLite's default, 1000 pages of 4 KiB); a writer that never pauses
  // checkpoints by itself once its log holds 16 times as much. Writer must outlive the
  // checkpointer, and no thread may use Writer while either is made or destroyed. Throws
  // std::runtime_error naming Path when the connection cannot be opened.
  TWalCheckpointer(TSqliteConnection& Writer, const std::string& Path,
                   std::int64_t Wal_Bytes = std::int64_t{4096} * 1000);
  // Stops the thread; Writer checkpoints by itself again (as SQLite's default does).
  ~TWalCheckpointer();

  // Asks the thread to copy the whole log into the file and cut the log to nothing (for
  // a writer that has gone quiet), unless a reader or the writer is using it just then:
  // never waits. Any thread.
  void EmptyLog();
  TWalCheckpointer(const TWalCheckpointer&) = delete;
  TWalCheckpointer& operator=(const TWalCheckpointer&) = delete;

 private:
  static int OnCommit(void* Self, ::sqlite3* Db, const char* Name, int Pages);
  void Run();

  TSqliteConnection& FWriter;
  TSqliteConnection FConnection;
  const int FWal_Pages;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FWanted = false;
  bool FEmpty_Wanted = false;
  bool FStopping = false;
  std::thread FThread;  // last: it starts once everything above is ready
};

}  // namespace portico::records
