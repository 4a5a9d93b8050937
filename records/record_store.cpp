#include "records/record_store.h"

#include "records/filter_sql.h"
#include "records/record_columns.h"
#include "records/record_schema.h"
#include "records/record_writer.h"
#include "records/rejection_table.h"
#include "records/sqlite_handle.h"
#include "records/store_file_watch.h"
#include "records/store_slowdown.h"
#include "records/wal_checkpointer.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/statvfs.h>
#include <thread>
#include <utility>
#include <vector>

namespace portico::records {
namespace {

using TClock = std::chrono::steady_clock;

// How long a connection waits for another program's lock (a `sqlite3` shell in a write
// transaction) before the batch counts as failed and waits for its retry.
constexpr int Busy_Timeout_Ms = 5000;
// The write-ahead log is cut back to this after a checkpoint, so that a burst does not
// leave a large file behind.
constexpr std::int64_t Wal_Size_Limit = std::int64_t{64} * 1024 * 1024;
// The writer's page cache, in KiB. Card and session numbers come in no order, so each
// record lands on a page of their indexes anywhere in them: with SQLite's 2 MiB the pages
// of a store of a million card reads (34 MiB of those two indexes) are read again for
// nearly every record, and its writer is four times slower (bench/record-queries.sh).
// Filled only as pages are read.
constexpr int Writer_Cache_KiB = 64 * 1024;

TSqliteConnection Connect(const std::string& Path, int Flags) {
  try {
    TSqliteConnection Connection(Path, Flags | SQLITE_OPEN_NOMUTEX);
    Connection.Exec("PRAGMA busy_timeout = " + std::to_string(Busy_Timeout_Ms));
    return Connection;
  } catch (const TSqliteError& Error) {
    throw std::runtime_error("records: cannot open " + Path + ": " + Error.what());
  }
}

// The writer's connection to a file laid out as a record store. File holds the lock on
// it: a file another server holds is refused before anything is read or written.
TSqliteConnection OpenStoreFile(const std::string& Path, const TStoreFile& File) {
  TSqliteConnection Connection = Connect(Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!File.Locked()) throw std::runtime_error(File.Problem());
  PrepareRecordFile(Connection, Path);
  // Checked once the file is known to be ours, so that another program's file is named
  // as such even when it may not be written.
  if (Connection.ReadOnly())
    throw std::runtime_error("records: cannot write to " + Path + ": the file is read-only");
  try {
    // WAL: readers (the web page, a `sqlite3` shell) never wait for the writer, and with
    // synchronous=NORMAL a commit is a write without fsync; a power loss may lose the
    // last commits but leaves the file whole.
    Connection.Exec(
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
        "PRAGMA journal_size_limit = " +
        std::to_string(Wal_Size_Limit) + "; PRAGMA cache_size = -" +
        std::to_string(Writer_Cache_KiB));
  } catch (const TSqliteError& Error) {
    throw std::runtime_error("records: cannot open " + Path + ": " + Error.what());
  }
  return Connection;
}

// Failures that a smaller transaction may get past: a disk with some room again.
bool SizeFailure(int Code) { return Code == SQLITE_FULL || Code == SQLITE_IOERR; }

// Free bytes on the file system below which a store that has once run out of room keeps
// its log short (see EmptyLogNow): room for the log at its longest, twice.
constexpr std::uint64_t Roomy_Bytes = std::uint64_t{2} * Wal_Size_Limit;

std::uint64_t FreeBytes(const std::string& Path) {
  struct statvfs Status {};
  if (::statvfs(Path.c_str(), &Status) != 0) return 0;
  return static_cast<std::uint64_t>(Status.f_bavail) * Status.f_frsize;
}

// One opening of the store's file: its lock, the writer's connection, its insert and the
// checkpointer. Members go in the reverse order, the lock last, once no connection to the
// file is left (see store_file_watch.h).
struct TStoreFileOpen {
  explicit TStoreFileOpen(const std::string& Path)
      : File(Path),
        Connection(OpenStoreFile(Path, File)),
        Writer(Connection),
        Checkpointer(std::in_place, Connection, Path) {}

  // Stops using the file: its log is copied into it and cut to nothing (so that a moved
  // file is whole, and no log of ours is left beside the path for another file to take),
  // and the connections close. SQLite neither checkpoints nor deletes the log at the
  // close of a file that is no longer at its path, so nothing of ours touches whatever
  // is at the path now. Gives SQLite's reason when the log could not be emptied.
  std::string Retire() {
    Checkpointer.reset();
    int Log_Frames = 0;
    int Copied = 0;
    const int Result = sqlite3_wal_checkpoint_v2(Connection.Handle(), nullptr,
                                                 SQLITE_CHECKPOINT_TRUNCATE, &Log_Frames, &Copied);
    if (Result == SQLITE_OK) return {};
    return sqlite3_errmsg(Connection.Handle());
  }

  // Copies the log into the file and cuts it to nothing, now, unless a reader is in the
  // way (then it gives up at once). Gives SQLite's result: SQLITE_OK when the log is
  // empty. A log only grows, and a failed transaction's pages stay in it: on a full disk
  // the log can come to hold all the room there is, and then the copy it waits for can
  // never grow the file. Emptied before and after every batch, the log holds no more
  // than one batch, and a failed one's room comes back.
  int EmptyLogNow() {
    sqlite3_busy_timeout(Connection.Handle(), 0);
    const int Result = sqlite3_wal_checkpoint_v2(Connection.Handle(), nullptr,
                                                 SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(Connection.Handle(), Busy_Timeout_Ms);
    return Result;
  }

  TStoreFile File;
  TSqliteConnection Connection;
  TRecordWriter Writer;
  std::optional<TWalCheckpointer> Checkpointer;
  std::uint64_t Written = 0;             // records written to this file
  std::uint64_t Written_Since_Look = 0;  // of them, since the path was last looked at
};

// What the writer carries from one batch to the next.
struct TWriterPace {
  // Records in the next batch at most: halved after each failure for lack of room, so
  // that what fits is written once there is some; doubled back after each success.
  std::size_t Limit = std::numeric_limits<std::size_t>::max();
  bool Backlog = false;       // records were left queued behind the latest batch
  bool Refusal_Said = false;  // rows refused by another program have been said
  TClock::time_point Due{};   // when the batch under way is written

  void AfterBatch(bool Written, bool Short_Of_Room, std::size_t Batch_Size) {
    if (Written)
      Limit = Limit > std::numeric_limits<std::size_t>::max() / 2 ? Limit : Limit * 2;
    else if (Short_Of_Room)
      Limit = std::max<std::size_t>(1, Batch_Size / 2);
  }
};

// What one batch's outcome means for the batch, the queue and the operator.
struct TBatchVerdict {
  bool Turned_Away = false;    // the path holds another file: nothing waits for it
  bool Short_Of_Room = false;  // the file failed for lack of room (its log was empty)
  // When stopping, a failure for lack of room is tried again at once with a smaller
  // batch (down to one record) before the rest is given up.
  bool Smaller_Next = false;
  bool Give_Up = false;    // the batch and what is queued behind it are not stored
  bool Recovered = false;  // written after a failure

  static TBatchVerdict Of(const TBatchOutcome& Outcome, bool Has_File, bool Foreign, int Log_Result,
                          std::size_t Batch_Size, bool Last_Try, bool Failing) {
    TBatchVerdict Verdict;
    Verdict.Turned_Away = !Has_File && Foreign;
    Verdict.Short_Of_Room =
        Has_File && Log_Result == SQLITE_OK && SizeFailure(Outcome.Failure_Code);
    Verdict.Smaller_Next = Verdict.Short_Of_Room && Batch_Size > 1;
    Verdict.Give_Up =
        !Outcome.Written && (Last_Try || Verdict.Turned_Away) && !Verdict.Smaller_Next;
    Verdict.Recovered = Outcome.Written && Failing;
    return Verdict;
  }
};

}  // namespace

struct TRecordStore::TState {
  TState(TRecordStoreOptions Options, TReport On_Failure)
      : FOptions(std::move(Options)),
        FOn_Failure(std::move(On_Failure)),
        FFile(std::make_unique<TStoreFileOpen>(FOptions.Path)),
        FLast_Id(FFile->Connection.QueryInt64("SELECT max(Id) FROM records")),
        FCounts(CountStore(FFile->Connection)),
        FLast_Look(TClock::now()),
        FSlowdown(FOptions.Slowdown_Report_Interval),
        FThread([this] { Run(); }) {}

  ~TState() { Close(); }

  void Close() {
    {
      std::lock_guard Lock(FMutex);
      FStopping = true;
    }
    FWake.notify_one();
    if (FThread.joinable()) FThread.join();
  }

  void Add(TShared Record);
  void Keep(TStateChanges Changes);
  void AddRejection(TRejectionRow Row);
  // Under FMutex: records, state or rejections waiting to be written.
  bool Work() const {
    return !FQueue.empty() || !FState_Queue.Empty() || !FRejection_Queue.empty();
  }
  bool WhenRoom(std::function<void()> Wake);
  void WaitForRoom();
  void Flush();
  void Reopen();
  void Run();
  void WriteBatches();
  // Under FMutex: whether one who adds is to wait (the queue full while the file is being
  // written), and what the writer then lets go of.
  bool Holds() const {
    return !FFailing.load(std::memory_order_relaxed) && !FStopping &&
           FQueue_Bytes + FBatch_Bytes >= FOptions.Max_Queued_Bytes;
  }
  std::vector<std::function<void()>> LetGo(TClock::time_point Now) {
    FBehind.store(Holds(), std::memory_order_relaxed);
    if (Holds()) return {};
    FSlowdown.End(Now);
    return std::exchange(FWaiters, {});
  }
  // Wakes those let go and says how long answers were slowed, when due; outside the lock.
  void AfterLetGo(const std::vector<std::function<void()>>& Woken,
                  std::optional<std::int64_t> Slowed);
  // The writer's, between batches: whether the path still names the file (when Forced
  // or the check is due), and what to do when it does not.
  void LookAtFile(TClock::time_point Now, bool Forced);
  void OpenAgain(bool Asked);
  void Retire(const std::string& What);
  void BeginFailing() {
    if (!FFailing.exchange(true, std::memory_order_relaxed))
      FNot_Stored_Before = FNot_Stored.load(std::memory_order_relaxed);
  }
  // How many of the queue's first records (at least one) make a batch of at most Limit
  // records and Max_Bytes; under FMutex.
  std::size_t BatchLength(std::size_t Limit, std::size_t Max_Bytes) const;
  void Report(const std::string& Message) const {
    if (FOn_Failure) FOn_Failure(Message);
  }
  TSqliteConnection& Reader();
  std::runtime_error ReadFailure(const TSqliteError& Error) const {
    return std::runtime_error("records: cannot read " + FOptions.Path + ": " + Error.what());
  }

  const TRecordStoreOptions FOptions;
  const TReport FOn_Failure;
  // The writer's: the constructor's thread opens the first, then only the writer thread
  // uses it. None while the path holds a file that is not ours (or a new file could not
  // be opened).
  std::unique_ptr<TStoreFileOpen> FFile;
  const std::int64_t FLast_Id;
  const TStoreCounts FCounts;  // what the file held when it was opened
  TClock::time_point FLast_Look;
  bool FForeign = false;  // the path holds another file: records are turned away
  // The latest batch failed (or was turned away), from then until writing works again:
  // said once, and nobody is held meanwhile (the queue's bound decides what is kept). The
  // writer's to change; read by those who add, under FMutex, to know whether to wait.
  std::atomic<bool> FFailing{false};
  bool FEmpty_Asked = false;  // the log was asked to be emptied since the last batch
  // Since the file ran out of room, until the disk has room again: the log is emptied
  // after every batch.
  bool FTight = false;
  std::string FOpen_Problem;             // why no new file could be made at the path
  std::uint64_t FNot_Stored_Before = 0;  // when the failing began

  std::atomic<std::uint64_t> FStored{0};
  std::atomic<std::uint64_t> FNot_Stored{0};

  // Between the adding threads, Flush and the writer.
  mutable std::mutex FMutex;
  std::condition_variable FWake;      // the writer's: records, a flush, the end
  std::condition_variable FFinished;  // Flush's: a batch written or failed
  std::vector<TShared> FQueue;        // oldest first
  std::size_t FQueue_Bytes = 0;
  std::size_t FBatch_Bytes = 0;  // of the batch being written, which is back in FQueue if it fails
  std::uint64_t FAccepted = 0;   // records queued since the start
  // Of them, those the writer is done with (written, refused, or given up at the end):
  // always the oldest, since batches are taken and put back in order.
  std::uint64_t FDone = 0;
  // Devices and commands waiting for the next batch, coalesced; the changes kept since the
  // start (each Keep one), and of them those the writer is done with.
  TStateChanges FState_Queue;
  std::uint64_t FState_Accepted = 0;
  std::uint64_t FState_Done = 0;
  // Refused and lost requests waiting for the next batch, oldest first, bounded by
  // Max_Queued_Rejections; those kept since the start, and of them those the writer is
  // done with.
  std::vector<TRejectionRow> FRejection_Queue;
  std::uint64_t FRejections_Accepted = 0;
  std::uint64_t FRejections_Done = 0;
  std::atomic<std::uint64_t> FRejections_Stored{0};
  std::atomic<std::uint64_t> FRejections_Not_Stored{0};
  std::uint64_t FAttempts = 0;     // batches begun
  std::uint64_t FLast_Failed = 0;  // the latest batch that failed, by its number in FAttempts
  bool FFlush_Asked = false;
  bool FReopen_Asked = false;
  bool FIdle = false;  // the writer waits for a first record, not for a time
  bool FStopping = false;
  std::vector<TStoredElsewhere> FElsewhere;
  bool FReplaced = false;  // the path held another program's file when last looked at
  std::vector<std::function<void()>> FWaiters;  // WhenRoom's, until there is room
  std::condition_variable FRoom;                // WaitForRoom's
  TStoreSlowdown FSlowdown;
  std::atomic<bool> FBehind{false};  // Holds(), for a glance without the lock

  // The readers' one connection, taken in turn under FRead_Mutex by Find and Get from any
  // thread; opened at the first read; closed by the writer (under FRead_Mutex) before it
  // lets go of a file, since two openings of one path in one process would share, and
  // break, SQLite's locks on the log.
  std::mutex FRead_Mutex;
  std::optional<TSqliteConnection> FReader;
  bool FReadable = true;  // whether the writer has a file the reader may open

  std::thread FThread;  // last: it starts once everything above is ready
};

void TRecordStore::TState::Add(TShared Record) {
  const std::size_t Size = Record->Size();
  bool Kept = false;
  bool Wake = false;
  {
    std::lock_guard Lock(FMutex);
    // A writer that is behind but writing takes records beyond the bound, as those who
    // add them are held meanwhile: about one each, up to twice the bound.
    const std::size_t Bound = FOptions.Max_Queued_Bytes;
    const std::size_t Room = FFailing.load(std::memory_order_relaxed) ? Bound
                             : Bound > std::numeric_limits<std::size_t>::max() / 2
                                 ? std::numeric_limits<std::size_t>::max()
                                 : 2 * Bound;
    if (!FStopping && FQueue_Bytes + FBatch_Bytes + Size <= Room) {
      FQueue.push_back(std::move(Record));
      FQueue_Bytes += Size;
      ++FAccepted;
      Kept = true;
      // A writer waiting for its interval finds the record then; only an idle one needs the
      // (costly) wake-up, once per batch.
      Wake = std::exchange(FIdle, false);
      if (Holds()) FBehind.store(true, std::memory_order_relaxed);
    }
  }
  if (!Kept) FNot_Stored.fetch_add(1, std::memory_order_relaxed);
  if (Wake) FWake.notify_one();
}

void TRecordStore::TState::Keep(TStateChanges Changes) {
  if (Changes.Empty()) return;
  bool Wake = false;
  {
    std::lock_guard Lock(FMutex);
    if (FStopping) return;
    FState_Queue.Add(std::move(Changes));
    ++FState_Accepted;
    Wake = std::exchange(FIdle, false);
  }
  if (Wake) FWake.notify_one();
}

void TRecordStore::TState::AddRejection(TRejectionRow Row) {
  bool Kept = false;
  bool Wake = false;
  {
    std::lock_guard Lock(FMutex);
    if (!FStopping && FRejection_Queue.size() < FOptions.Max_Queued_Rejections) {
      FRejection_Queue.push_back(std::move(Row));
      ++FRejections_Accepted;
      Kept = true;
      Wake = std::exchange(FIdle, false);
    }
  }
  if (!Kept) FRejections_Not_Stored.fetch_add(1, std::memory_order_relaxed);
  if (Wake) FWake.notify_one();
}

bool TRecordStore::TState::WhenRoom(std::function<void()> Wake) {
  std::lock_guard Lock(FMutex);
  if (!Holds()) return false;
  FWaiters.push_back(std::move(Wake));
  FSlowdown.Begin(TClock::now());
  return true;
}

void TRecordStore::TState::WaitForRoom() {
  if (!FBehind.load(std::memory_order_relaxed)) return;
  std::unique_lock Lock(FMutex);
  FRoom.wait(Lock, [&] { return !Holds(); });
}

void TRecordStore::TState::AfterLetGo(const std::vector<std::function<void()>>& Woken,
                                      std::optional<std::int64_t> Slowed) {
  FRoom.notify_all();
  for (const std::function<void()>& Wake : Woken) Wake();
  if (Slowed)
    Report("records: the store is behind; answers slowed for " + std::to_string(*Slowed) + " s");
}

void TRecordStore::TState::Flush() {
  std::unique_lock Lock(FMutex);
  const std::uint64_t Target = FAccepted;
  const std::uint64_t State_Target = FState_Accepted;
  const std::uint64_t Rejections_Target = FRejections_Accepted;
  // A batch begun before this call may lack the latest records: only a failure of a later
  // one says that they cannot be written now.
  const std::uint64_t Begun = FAttempts;
  const auto Done = [&] {
    return FDone >= Target && FState_Done >= State_Target && FRejections_Done >= Rejections_Target;
  };
  if (Done()) return;
  FFlush_Asked = true;
  FWake.notify_one();
  FFinished.wait(Lock, [&] { return Done() || FLast_Failed > Begun; });
}

void TRecordStore::TState::Reopen() {
  {
    std::lock_guard Lock(FMutex);
    FReopen_Asked = true;
  }
  FWake.notify_one();
}

std::size_t TRecordStore::TState::BatchLength(std::size_t Limit, std::size_t Max_Bytes) const {
  std::size_t Length = 0;
  std::size_t Bytes = 0;
  while (Length < FQueue.size() && Length < Limit) {
    Bytes += FQueue[Length]->Size();
    if (Length > 0 && Bytes > Max_Bytes) break;
    ++Length;
  }
  return Length;
}

void TRecordStore::TState::Retire(const std::string& What) {
  {
    std::lock_guard Lock(FRead_Mutex);
    FReader.reset();
    FReadable = false;
  }
  std::string Log_Problem = FFile->Retire();
  FFile.reset();
  Report(What + (Log_Problem.empty()
                     ? std::string()
                     : " (its last records may be missing from it: its log could not be "
                       "copied into it: " +
                           Log_Problem + ")"));
}

void TRecordStore::TState::OpenAgain(bool Asked) {
  const std::string& Path = FOptions.Path;
  try {
    auto File = std::make_unique<TStoreFileOpen>(Path);
    {
      std::lock_guard Lock(FRead_Mutex);
      FReadable = true;
    }
    FFile = std::move(File);
    FForeign = false;
    FOpen_Problem.clear();
    {
      std::lock_guard Lock(FMutex);
      FReplaced = false;
    }
    if (Asked) Report("records: reopened " + Path);
  } catch (const std::exception& Error) {
    // Another program's file stays refused until the operator asks again; a file that
    // cannot be made is tried again at the next look, and said with the batch it fails.
    FOpen_Problem = Error.what();
    if (FOpen_Problem.rfind("records: ", 0) == 0) FOpen_Problem.erase(0, 9);
    if (FForeign && Asked)
      Report(std::string(Error.what()) +
             "; records are not stored until SIGUSR1 opens the file again");
  }
}

void TRecordStore::TState::LookAtFile(TClock::time_point Now, bool Forced) {
  const std::string& Path = FOptions.Path;
  if (!FFile) {
    // Refused or not made: a replacement waits for the operator, a missing file is made.
    if (Forced || (!FForeign && Now - FLast_Look >= FOptions.File_Check_Interval)) {
      FLast_Look = Now;
      OpenAgain(Forced);
    }
    return;
  }
  if (!Forced && Now - FLast_Look < FOptions.File_Check_Interval) return;
  FLast_Look = Now;
  const TStoreFileLook Look = FFile->File.Look();
  const std::uint64_t Since = std::exchange(FFile->Written_Since_Look, 0);
  if (!Look.Changed()) {
    if (Forced) Report("records: " + Path + " is still the store; writing to it as before");
    return;
  }
  std::string What = "records: " + Path;
  if (Look.Deleted) {
    // What went into a file that no longer exists anywhere was not stored after all.
    FStored.fetch_sub(Since, std::memory_order_relaxed);
    FNot_Stored.fetch_add(Since, std::memory_order_relaxed);
    What += Look.Path_Taken ? " was replaced by another file" : " was deleted";
    What += "; the " + std::to_string(Since) + " records written to it since " +
            (Look.Path_Taken ? "it was looked at " : "") + "are not stored";
  } else {
    What += " was moved away" + (Look.New_Name.empty() ? std::string() : " to " + Look.New_Name) +
            "; its records stay there";
    std::lock_guard Lock(FMutex);
    FElsewhere.push_back({Look.New_Name, FFile->Written});
    if (Look.Path_Taken) What += ", and another file is at " + Path + " now";
  }
  if (Look.Path_Taken) {
    What += "; nothing is written to that file, and records are not stored until SIGUSR1 opens " +
            Path + " again";
    Retire(What);
    FForeign = true;
    BeginFailing();
    std::lock_guard Lock(FMutex);
    FReplaced = true;
    return;
  }
  Retire(What + "; writing to a new " + Path);
  OpenAgain(false);
}

void TRecordStore::TState::Run() {
  WriteBatches();
  // Nobody waits for a store that has closed.
  std::vector<std::function<void()>> Woken;
  std::optional<std::int64_t> Slowed;
  {
    std::lock_guard Lock(FMutex);
    const TClock::time_point Now = TClock::now();
    Woken = LetGo(Now);
    Slowed = FSlowdown.Due(Now, /*Final=*/true);
  }
  AfterLetGo(Woken, Slowed);
}

void TRecordStore::TState::WriteBatches() {
  const std::string& Path = FOptions.Path;
  std::vector<TShared> Batch;
  TStateChanges State;
  std::uint64_t State_Taken = 0;  // FState_Accepted when State was taken
  std::vector<TRejectionRow> Rejections;
  std::uint64_t Rejections_Taken = 0;  // FRejections_Accepted when Rejections were taken
  TWriterPace Pace;
  // Records may be queued before this thread first runs: they wait their interval like a
  // batch that begins later.
  Pace.Due = TClock::now() + FOptions.Batch_Interval;
  for (;;) {
    std::uint64_t Attempt = 0;
    bool Last_Try = false;
    bool Reopen = false;
    {
      std::unique_lock Lock(FMutex);
      if (!Work() && !FReopen_Asked) {
        FFlush_Asked = false;
        if (FStopping) return;
        FIdle = true;
        // Gone quiet: one more look at the file once the check is due, and the log
        // emptied, so that a file put at the path later finds no log of ours beside it.
        if (FFile && !FEmpty_Asked) {
          FWake.wait_until(Lock, FLast_Look + FOptions.File_Check_Interval,
                           [&] { return Work() || FStopping || FReopen_Asked; });
          if (!Work() && !FStopping && !FReopen_Asked) {
            FIdle = false;
            Lock.unlock();
            LookAtFile(TClock::now(), false);
            if (FFile) FFile->Checkpointer->EmptyLog();
            FEmpty_Asked = true;
            continue;
          }
        }
        FWake.wait(Lock, [&] { return Work() || FStopping || FReopen_Asked; });
        FIdle = false;
        if (!Work() && !FReopen_Asked) return;
        // The batch's first record has just come: it waits one interval at most.
        Pace.Due = TClock::now() + FOptions.Batch_Interval;
      }
      if (!Pace.Backlog)
        FWake.wait_until(Lock, Pace.Due,
                         [&] { return FStopping || FFlush_Asked || FReopen_Asked; });
      FFlush_Asked = false;
      Reopen = std::exchange(FReopen_Asked, false);
      Last_Try = FStopping;
    }
    LookAtFile(TClock::now(), Reopen);
    // Short of room, a batch takes a quarter of the room left at most: its pages go to
    // the log first, and to the file again when the log is copied into it.
    const std::size_t Max_Bytes = FTight ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                               FOptions.Max_Batch_Bytes, FreeBytes(Path) / 4))
                                         : FOptions.Max_Batch_Bytes;
    {
      std::lock_guard Lock(FMutex);
      const std::size_t Length = BatchLength(Pace.Limit, Max_Bytes);
      Batch.assign(std::make_move_iterator(FQueue.begin()),
                   std::make_move_iterator(FQueue.begin() + static_cast<std::ptrdiff_t>(Length)));
      FQueue.erase(FQueue.begin(), FQueue.begin() + static_cast<std::ptrdiff_t>(Length));
      std::size_t Bytes = 0;
      for (const TShared& Record : Batch) Bytes += Record->Size();
      FBatch_Bytes = Bytes;
      FQueue_Bytes -= Bytes;
      Pace.Backlog = !FQueue.empty();
      // The state goes whole with the first batch: its rows are few beside the records.
      State = std::exchange(FState_Queue, {});
      State_Taken = FState_Accepted;
      // The rejections too: they are few and small (the queue's bound).
      Rejections = std::exchange(FRejection_Queue, {});
      Rejections_Taken = FRejections_Accepted;
      if (Batch.empty() && State.Empty() && Rejections.empty())
        continue;  // only a look was asked for
      Attempt = ++FAttempts;
    }
    FEmpty_Asked = false;
    const std::size_t Batch_Size = Batch.size();

    const TClock::time_point Began = TClock::now();
    TBatchOutcome Outcome;
    // Short of room, a batch is written only into an empty log (see EmptyLogNow).
    int Log_Result = SQLITE_OK;
    if (FFile && FTight) Log_Result = FFile->EmptyLogNow();
    if (Log_Result != SQLITE_OK) {
      Outcome.Failure =
          std::string("its log cannot be copied into it: ") + sqlite3_errstr(Log_Result);
      Outcome.Failure_Code = Log_Result & 0xff;
    } else if (FFile)
      Outcome = FFile->Writer.Write(Batch, State, Rejections);
    else
      Outcome.Failure = FForeign ? "the file there is not the store" : FOpen_Problem;
    const TBatchVerdict Verdict = TBatchVerdict::Of(Outcome, FFile != nullptr, FForeign, Log_Result,
                                                    Batch_Size, Last_Try, FFailing);
    const bool Turned_Away = Verdict.Turned_Away;
    const bool Give_Up = Verdict.Give_Up;
    const bool Recovered = Verdict.Recovered;
    // Records given up (the batch and the queue: once stopping, nothing joins the queue),
    // or turned away while the file failed.
    std::uint64_t Lost = 0;
    if (Recovered || (Give_Up && !Turned_Away)) {
      std::lock_guard Lock(FMutex);
      Lost = Give_Up ? Batch.size() + FQueue.size()
                     : FNot_Stored.load(std::memory_order_relaxed) - FNot_Stored_Before;
    }

    // Said before Flush hears of the batch, so that its caller has heard it too; and
    // outside the lock, since the operator's report may take its time.
    if (Recovered)
      Report("records: writing to " + Path + " again" +
             (Lost ? "; " + std::to_string(Lost) + " records could not wait and are not stored"
                   : std::string()));
    if (Outcome.Refused > 0 && !std::exchange(Pace.Refusal_Said, true))
      Report("records: " + std::to_string(Outcome.Refused) + " records not stored in " + Path +
             ": " + Outcome.Refusal + " (another program writing to the same file?)");
    if (Give_Up && !Turned_Away)
      Report("records: cannot write to " + Path + ": " + Outcome.Failure + "; " +
             std::to_string(Lost) + " records not yet written are lost");
    else if (!Outcome.Written && !FFailing && !Turned_Away)
      Report("records: cannot write to " + Path + ": " + Outcome.Failure + "; retrying");

    std::vector<std::function<void()>> Woken;
    std::optional<std::int64_t> Slowed;
    {
      std::lock_guard Lock(FMutex);
      if (Outcome.Written) {
        FFailing.store(false, std::memory_order_relaxed);
        FDone += Batch.size();
        FStored.fetch_add(Batch.size() - Outcome.Refused, std::memory_order_relaxed);
        FNot_Stored.fetch_add(Outcome.Refused, std::memory_order_relaxed);
        FFile->Written += Batch.size() - Outcome.Refused;
        FFile->Written_Since_Look += Batch.size() - Outcome.Refused;
        Batch.clear();
        FState_Done = State_Taken;
        FRejections_Stored.fetch_add(Rejections.size() - Outcome.Rejections_Refused,
                                     std::memory_order_relaxed);
        FRejections_Not_Stored.fetch_add(Outcome.Rejections_Refused, std::memory_order_relaxed);
        FRejections_Done = Rejections_Taken;
      } else if (Turned_Away) {
        BeginFailing();
        FDone += Batch.size();
        FNot_Stored.fetch_add(Batch.size(), std::memory_order_relaxed);
        Batch.clear();
        // Another program's file takes none of it; what changes later is kept again.
        FState_Done = State_Taken;
        FRejections_Not_Stored.fetch_add(Rejections.size(), std::memory_order_relaxed);
        FRejections_Done = Rejections_Taken;
      } else if (Give_Up) {
        FDone += Lost;
        FNot_Stored.fetch_add(Lost, std::memory_order_relaxed);
        Batch.clear();
        FQueue.clear();
        FQueue_Bytes = 0;
        FState_Queue = {};
        FState_Done = FState_Accepted;
        FRejections_Not_Stored.fetch_add(Rejections.size() + FRejection_Queue.size(),
                                         std::memory_order_relaxed);
        FRejection_Queue.clear();
        FRejections_Done = FRejections_Accepted;
        Pace.Backlog = false;
      } else {
        // Behind what changed meanwhile: a row changed since is newer.
        FState_Queue.TakeBackEarlier(std::move(State));
        // Back in front of what came meanwhile, in the order it was added.
        FQueue.insert(FQueue.begin(), std::make_move_iterator(Batch.begin()),
                      std::make_move_iterator(Batch.end()));
        FQueue_Bytes += FBatch_Bytes;
        FRejection_Queue.insert(FRejection_Queue.begin(),
                                std::make_move_iterator(Rejections.begin()),
                                std::make_move_iterator(Rejections.end()));
        FLast_Failed = Attempt;
        BeginFailing();
        Pace.Backlog = Last_Try;  // when stopping, the smaller batch is tried at once
        Batch.clear();
      }
      State = {};
      Rejections.clear();
      FBatch_Bytes = 0;
      const TClock::time_point Now = TClock::now();
      Woken = LetGo(Now);
      Slowed = FSlowdown.Due(Now);
    }
    // Those held hear before Flush does, as the reports above are said before it.
    AfterLetGo(Woken, Slowed);
    FFinished.notify_all();

    Pace.AfterBatch(Outcome.Written, Verdict.Short_Of_Room, Batch_Size);
    if (!Outcome.Written && Verdict.Short_Of_Room) FTight = true;
    if (FTight && FFile && FFile->EmptyLogNow() == SQLITE_OK && Outcome.Written &&
        FreeBytes(Path) >= Roomy_Bytes)
      FTight = false;
    Pace.Due =
        Outcome.Written ? Began + FOptions.Batch_Interval : TClock::now() + FOptions.Batch_Interval;
  }
}

TSqliteConnection& TRecordStore::TState::Reader() {
  // Without a file of the writer's, the path may hold another program's file, which the
  // reader must not open (its close could write that file's log into it).
  if (!FReadable)
    throw TSqliteError(FOptions.Path + " is not the store now (replaced by another file)",
                       SQLITE_CANTOPEN);
  if (!FReader) {
    FReader.emplace(Connect(FOptions.Path, SQLITE_OPEN_READWRITE));
    // Reading only, whatever a query asks.
    FReader->Exec("PRAGMA query_only = 1");
    // The text filter's search (record_query.h).
    AddRecordFunctions(*FReader);
  }
  return *FReader;
}

TRecordStore::TRecordStore(TRecordStoreOptions Options, TReport On_Failure) {
  const std::string Path = Options.Path;
  try {
    FState = std::make_unique<TState>(std::move(Options), std::move(On_Failure));
  } catch (const TSqliteError& Error) {
    // A store of this version whose table is not what it should be (changed by hand).
    throw std::runtime_error("records: cannot use " + Path + ": " + Error.what());
  }
}

TRecordStore::~TRecordStore() = default;

std::int64_t TRecordStore::Last_Id() const { return FState->FLast_Id; }

void TRecordStore::Add(TShared Record) { FState->Add(std::move(Record)); }

bool TRecordStore::Behind() const { return FState->FBehind.load(std::memory_order_relaxed); }

bool TRecordStore::WhenRoom(std::function<void()> Wake) {
  return FState->WhenRoom(std::move(Wake));
}

void TRecordStore::WaitForRoom() { FState->WaitForRoom(); }

void TRecordStore::Keep(TStateChanges Changes) { FState->Keep(std::move(Changes)); }

void TRecordStore::AddRejection(TRejectionRow Row) { FState->AddRejection(std::move(Row)); }

void TRecordStore::Flush() { FState->Flush(); }

void TRecordStore::Reopen() { FState->Reopen(); }

void TRecordStore::Close() { FState->Close(); }

namespace {

// The first Id of the records stored compact (record_schema.cpp); beyond every Id in a
// file without that table's row.
std::int64_t FirstCompactId(TSqliteConnection& Reader) {
  return Reader.QueryInt64(
      "SELECT coalesce((SELECT min(First_Id) FROM compact_records), 9223372036854775807)");
}

// One page of Filter's records from Reader, read with Read (ReadRecordRow or ReadRecord)
// from the columns of Columns, into a page of Page's type.
template <typename TPage, typename TRead>
TPage FindPage(TSqliteConnection& Reader, const TRecordFilter& Filter, TRowColumns Columns,
               TRead Read) {
  const TPageQuery Query = PageQuery(Filter, Columns);
  const TSqliteDeadline Budget(Reader, Filter.Deadline);
  TSqliteStatement Select = Reader.Prepare(Query.Sql);
  BindPageQuery(Select, Query);
  TPage Page;
  while (Select.Step()) {
    if (Page.Records.size() == Query.Limit) {
      Page.More = true;
      break;
    }
    Page.Records.push_back(Read(Select));
  }
  return Page;
}

}  // namespace

TRecordPage TRecordStore::Find(const TRecordFilter& Filter) {
  std::lock_guard Lock(FState->FRead_Mutex);
  try {
    return FindPage<TRecordPage>(FState->Reader(), Filter, TRowColumns::Page, ReadRecordRow);
  } catch (const TSqliteError& Error) {
    if (Error.Code() == SQLITE_INTERRUPT)
      throw TQueryTimeout("the search took longer than its budget");
    throw FState->ReadFailure(Error);
  }
}

TWholePage TRecordStore::FindWhole(const TRecordFilter& Filter) {
  std::lock_guard Lock(FState->FRead_Mutex);
  try {
    TSqliteConnection& Reader = FState->Reader();
    const std::int64_t First_Compact_Id = FirstCompactId(Reader);
    return FindPage<TWholePage>(Reader, Filter, TRowColumns::All,
                                [&](const auto& Row) { return ReadRecord(Row, First_Compact_Id); });
  } catch (const TSqliteError& Error) {
    if (Error.Code() == SQLITE_INTERRUPT)
      throw TQueryTimeout("the search took longer than its budget");
    throw FState->ReadFailure(Error);
  }
}

TRejectionPage TRecordStore::FindRejections(const TRejectionFilter& Filter) {
  std::lock_guard Lock(FState->FRead_Mutex);
  try {
    return SelectRejections(FState->Reader(), Filter);
  } catch (const TSqliteError& Error) {
    if (Error.Code() == SQLITE_INTERRUPT)
      throw TQueryTimeout("the search took longer than its budget");
    throw FState->ReadFailure(Error);
  }
}

const TStoreCounts& TRecordStore::Counts_At_Open() const { return FState->FCounts; }

std::uint64_t TRecordStore::Rejections_Stored() const {
  return FState->FRejections_Stored.load(std::memory_order_relaxed);
}

std::uint64_t TRecordStore::Rejections_Not_Stored() const {
  return FState->FRejections_Not_Stored.load(std::memory_order_relaxed);
}

std::optional<TStoredRecord> TRecordStore::Get(std::int64_t Id) {
  std::lock_guard Lock(FState->FRead_Mutex);
  try {
    TSqliteConnection& Reader = FState->Reader();
    TSqliteStatement Select = Reader.Prepare("SELECT " + SelectedColumns(TRowColumns::All) +
                                             " FROM records WHERE Id = ?");
    Select.Bind(1, Id);
    if (!Select.Step()) return std::nullopt;
    return ReadRecord(Select, FirstCompactId(Reader));
  } catch (const TSqliteError& Error) {
    throw FState->ReadFailure(Error);
  }
}

TKeptState TRecordStore::ReadKept(std::size_t Max_Devices, std::size_t Max_Commands) {
  std::lock_guard Lock(FState->FRead_Mutex);
  try {
    return ReadKeptState(FState->Reader(), Max_Devices, Max_Commands);
  } catch (const TSqliteError& Error) {
    throw FState->ReadFailure(Error);
  }
}

std::uint64_t TRecordStore::Stored() const {
  return FState->FStored.load(std::memory_order_relaxed);
}

std::uint64_t TRecordStore::Not_Stored() const {
  return FState->FNot_Stored.load(std::memory_order_relaxed);
}

const std::string& TRecordStore::Path() const { return FState->FOptions.Path; }

std::vector<TStoredElsewhere> TRecordStore::Elsewhere() const {
  std::lock_guard Lock(FState->FMutex);
  return FState->FElsewhere;
}

std::string TRecordStore::Closing_Line() const {
  std::string Line = "records: " + std::to_string(Stored()) + " stored in " + Path() + ", " +
                     std::to_string(Not_Stored()) + " not stored";
  std::lock_guard Lock(FState->FMutex);
  for (const TStoredElsewhere& Moved : FState->FElsewhere)
    Line += "; " + std::to_string(Moved.Records) + " of them in " +
            (Moved.Where.empty() ? "a file moved away from " + Path() : Moved.Where);
  if (FState->FReplaced) Line += "; " + Path() + " itself is another file now, not the store";
  return Line;
}

}  // namespace portico::records
