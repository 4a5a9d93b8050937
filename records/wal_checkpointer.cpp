#include "records/wal_checkpointer.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace portico::records {
namespace {

// How far the log may outgrow Wal_Pages while the thread copies it.
constexpr int Max_Wal_Growth = 16;

TSqliteConnection Connect(const std::string& Path) {
  try {
    TSqliteConnection Connection(Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    // A connection opens the log with its first read; until then SQLite's checkpoint
    // finds no log and copies nothing.
    Connection.QueryInt64("SELECT count(*) FROM sqlite_schema");
    return Connection;
  } catch (const TSqliteError& Error) {
    throw std::runtime_error("records: cannot open " + Path + ": " + Error.what());
  }
}

}  // namespace

TWalCheckpointer::TWalCheckpointer(TSqliteConnection& Writer, const std::string& Path,
                                   std::int64_t Wal_Bytes)
    : FWriter(Writer),
      FConnection(Connect(Path)),
      FWal_Pages(static_cast<int>(
          std::max<std::int64_t>(1, Wal_Bytes / Writer.QueryInt64("PRAGMA page_size")))),
      FThread([this] { Run(); }) {
  // Replaces the writer's own checkpoints (wal_autocheckpoint is this same hook).
  sqlite3_wal_hook(FWriter.Handle(), &TWalCheckpointer::OnCommit, this);
}

TWalCheckpointer::~TWalCheckpointer() {
  sqlite3_wal_autocheckpoint(FWriter.Handle(), FWal_Pages);
  {
    std::lock_guard Lock(FMutex);
    FStopping = true;
  }
  FWake.notify_one();
  FThread.join();
}

// On the writer's thread, after each commit: a wake-up once the log has grown.
int TWalCheckpointer::OnCommit(void* Self, sqlite3* Db, const char*, int Pages) {
  auto& Checkpointer = *static_cast<TWalCheckpointer*>(Self);
  if (Pages < Checkpointer.FWal_Pages) return SQLITE_OK;
  // The log starts again from its beginning only once a checkpoint has caught up with it,
  // which the thread never does while the writer writes without a pause. Before the log
  // grows without bound, the writer waits for a checkpoint of its own (FULL: it also
  // waits, under the busy timeout, for the thread's one and for readers).
  if (Pages >= Checkpointer.FWal_Pages * Max_Wal_Growth) {
    sqlite3_wal_checkpoint_v2(Db, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
    return SQLITE_OK;
  }
  {
    std::lock_guard Lock(Checkpointer.FMutex);
    Checkpointer.FWanted = true;
  }
  Checkpointer.FWake.notify_one();
  return SQLITE_OK;
}

void TWalCheckpointer::EmptyLog() {
  {
    std::lock_guard Lock(FMutex);
    FEmpty_Wanted = true;
  }
  FWake.notify_one();
}

void TWalCheckpointer::Run() {
  std::unique_lock Lock(FMutex);
  for (;;) {
    FWake.wait(Lock, [this] { return FWanted || FEmpty_Wanted || FStopping; });
    if (FStopping) return;
    // Passive: copies what no reader still needs and never waits for the writer or a
    // reader. A failure (a full disk) leaves the log as it is: it is copied next time, or
    // when the writer's connection closes. Truncate: the same, and then the log is cut to
    // no bytes, which SQLite takes for no log at all; this connection has no busy
    // timeout, so a reader or the writer in the way makes it give up at once.
    const int Mode = FEmpty_Wanted ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE;
    FWanted = false;
    FEmpty_Wanted = false;
    Lock.unlock();
    sqlite3_wal_checkpoint_v2(FConnection.Handle(), nullptr, Mode, nullptr, nullptr);
    Lock.lock();
  }
}

}  // namespace portico::records
