#include "records/record_store.h"

#include "records/record_columns.h"
#include "records/record_query.h"
#include "records/record_schema.h"
#include "records/record_writer.h"
#include "records/sqlite_handle.h"
#include "records/store_slowdown.h"
#include "records/wal_checkpointer.h"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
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

TSqliteConnection Connect(const std::string& Path, int Flags) {
  try {
    TSqliteConnection Connection(Path, Flags | SQLITE_OPEN_NOMUTEX);
    Connection.Exec("PRAGMA busy_timeout = " + std::to_string(Busy_Timeout_Ms));
    return Connection;
  } catch (const TSqliteError& Error) {
    throw std::runtime_error("records: cannot open " + Path + ": " + Error.what());
  }
}

// The writer's connection to a file laid out as a record store.
TSqliteConnection OpenStoreFile(const std::string& Path) {
  TSqliteConnection Connection = Connect(Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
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
        std::to_string(Wal_Size_Limit));
  } catch (const TSqliteError& Error) {
    throw std::runtime_error("records: cannot open " + Path + ": " + Error.what());
  }
  return Connection;
}

}  // namespace

struct TRecordStore::TState {
  TState(TRecordStoreOptions Options, TReport On_Failure)
      : FOptions(std::move(Options)),
        FOn_Failure(std::move(On_Failure)),
        FConnection(OpenStoreFile(FOptions.Path)),
        FLast_Id(FConnection.QueryInt64("SELECT max(Id) FROM records")),
        FWriter(FConnection),
        FCheckpointer(FConnection, FOptions.Path),
        FSlowdown(FOptions.Slowdown_Report_Interval),
        FThread([this] { Run(); }) {}

  ~TState() {
    {
      std::lock_guard Lock(FMutex);
      FStopping = true;
    }
    FWake.notify_one();
    FThread.join();
  }

  void Add(TShared Record);
  bool WhenRoom(std::function<void()> Wake);
  void WaitForRoom();
  void Flush();
  void Run();
  void WriteBatches();
  // Under FMutex: whether one who adds is to wait (the queue full while the file is being
  // written), and what the writer then lets go of.
  bool Holds() const {
    return !FFailing && !FStopping && FQueue_Bytes + FBatch_Bytes >= FOptions.Max_Queued_Bytes;
  }
  std::vector<std::function<void()>> LetGo(TClock::time_point Now) {
    FBehind.store(Holds(), std::memory_order_relaxed);
    if (Holds()) return {};
    FSlowdown.End(Now);
    return std::exchange(FWaiters, {});
  }
  // Wakes those let go and says how long answers were slowed, when due; outside the lock.
  void AfterLetGo(std::vector<std::function<void()>> Woken, std::optional<std::int64_t> Slowed);
  void Report(const std::string& Message) const {
    if (FOn_Failure) FOn_Failure(Message);
  }
  TSqliteConnection& Reader();
  std::runtime_error ReadFailure(const TSqliteError& Error) const {
    return std::runtime_error("records: cannot read " + FOptions.Path + ": " + Error.what());
  }

  const TRecordStoreOptions FOptions;
  const TReport FOn_Failure;
  // The writer's: the constructor's thread lays the file out, then only the writer thread
  // uses them.
  TSqliteConnection FConnection;
  const std::int64_t FLast_Id;
  TRecordWriter FWriter;
  TWalCheckpointer FCheckpointer;

  std::atomic<std::uint64_t> FStored{0};
  std::atomic<std::uint64_t> FNot_Stored{0};

  // Between the adding threads, Flush and the writer.
  std::mutex FMutex;
  std::condition_variable FWake;      // the writer's: records, a flush, the end
  std::condition_variable FFinished;  // Flush's: a batch written or failed
  std::vector<TShared> FQueue;        // oldest first
  std::size_t FQueue_Bytes = 0;
  std::size_t FBatch_Bytes = 0;  // of the batch being written, which is back in FQueue if it fails
  std::uint64_t FAccepted = 0;   // records queued since the start
  // Of them, those the writer is done with (written, refused, or given up at the end):
  // always the oldest, since batches are taken and put back in order.
  std::uint64_t FDone = 0;
  std::uint64_t FAttempts = 0;     // batches begun
  std::uint64_t FLast_Failed = 0;  // the latest batch that failed, by its number in FAttempts
  bool FFlush_Asked = false;
  bool FIdle = false;  // the writer waits for a first record, not for a time
  bool FStopping = false;
  // The latest batch failed (from the first failure until writing works again): nobody is
  // held then, and the queue's bound decides what is kept.
  bool FFailing = false;
  std::vector<std::function<void()>> FWaiters;  // WhenRoom's, until there is room
  std::condition_variable FRoom;                // WaitForRoom's
  TStoreSlowdown FSlowdown;
  std::atomic<bool> FBehind{false};  // Holds(), for a glance without the lock

  // The reading thread's, opened at its first read.
  std::mutex FRead_Mutex;
  std::optional<TSqliteConnection> FReader;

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
    const std::size_t Room = FFailing ? Bound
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

void TRecordStore::TState::AfterLetGo(std::vector<std::function<void()>> Woken,
                                      std::optional<std::int64_t> Slowed) {
  FRoom.notify_all();
  for (const std::function<void()>& Wake : Woken) Wake();
  if (Slowed)
    Report("records: the store is behind; answers slowed for " + std::to_string(*Slowed) + " s");
}

void TRecordStore::TState::Flush() {
  std::unique_lock Lock(FMutex);
  const std::uint64_t Target = FAccepted;
  // A batch begun before this call may lack the latest records: only a failure of a later
  // one says that they cannot be written now.
  const std::uint64_t Begun = FAttempts;
  if (FDone >= Target) return;
  FFlush_Asked = true;
  FWake.notify_one();
  FFinished.wait(Lock, [&] { return FDone >= Target || FLast_Failed > Begun; });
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
  AfterLetGo(std::move(Woken), Slowed);
}

void TRecordStore::TState::WriteBatches() {
  const std::string& Path = FOptions.Path;
  std::vector<TShared> Batch;
  TClock::time_point Due{};
  bool Failing = false;
  bool Refusal_Said = false;
  std::uint64_t Not_Stored_Before = 0;  // when the failing began
  for (;;) {
    std::uint64_t Attempt = 0;
    bool Last_Try = false;
    {
      std::unique_lock Lock(FMutex);
      if (FQueue.empty()) {
        FFlush_Asked = false;
        if (FStopping) return;
        FIdle = true;
        FWake.wait(Lock, [&] { return !FQueue.empty() || FStopping; });
        FIdle = false;
        if (FQueue.empty()) return;
        // The batch's first record has just come: it waits one interval at most.
        Due = TClock::now() + FOptions.Batch_Interval;
      }
      FWake.wait_until(Lock, Due, [&] { return FStopping || FFlush_Asked; });
      FFlush_Asked = false;
      Last_Try = FStopping;
      Batch.swap(FQueue);
      FBatch_Bytes = std::exchange(FQueue_Bytes, 0);
      Attempt = ++FAttempts;
    }

    const TClock::time_point Began = TClock::now();
    const TBatchOutcome Outcome = FWriter.Write(Batch);
    const bool Give_Up = !Outcome.Written && Last_Try;
    const bool Recovered = Outcome.Written && Failing;
    std::uint64_t Lost = 0;  // records given up, or turned away while the file failed
    if (Recovered || Give_Up) {
      std::lock_guard Lock(FMutex);
      Lost = Give_Up ? Batch.size() + FQueue.size()
                     : FNot_Stored.load(std::memory_order_relaxed) - Not_Stored_Before;
    }

    // Said before Flush hears of the batch, so that its caller has heard it too; and
    // outside the lock, since the operator's report may take its time.
    if (Recovered)
      Report("records: writing to " + Path + " again" +
             (Lost ? "; " + std::to_string(Lost) + " records could not wait and are not stored"
                   : std::string()));
    if (Outcome.Refused > 0 && !std::exchange(Refusal_Said, true))
      Report("records: " + std::to_string(Outcome.Refused) + " records not stored in " + Path +
             ": " + Outcome.Refusal + " (another program writing to the same file?)");
    if (Give_Up)
      Report("records: cannot write to " + Path + ": " + Outcome.Failure + "; " +
             std::to_string(Lost) + " records not yet written are lost");
    else if (!Outcome.Written && !Failing)
      Report("records: cannot write to " + Path + ": " + Outcome.Failure + "; retrying");

    std::vector<std::function<void()>> Woken;
    std::optional<std::int64_t> Slowed;
    {
      std::lock_guard Lock(FMutex);
      if (Outcome.Written) {
        FDone += Batch.size();
        FStored.fetch_add(Batch.size() - Outcome.Refused, std::memory_order_relaxed);
        FNot_Stored.fetch_add(Outcome.Refused, std::memory_order_relaxed);
        Batch.clear();
      } else if (Give_Up) {
        const std::size_t Count = Batch.size() + FQueue.size();
        FDone += Count;
        FNot_Stored.fetch_add(Count, std::memory_order_relaxed);
        Batch.clear();
        FQueue.clear();
        FQueue_Bytes = 0;
      } else {
        // Back in front of what came meanwhile, in the order it was added.
        Batch.insert(Batch.end(), std::make_move_iterator(FQueue.begin()),
                     std::make_move_iterator(FQueue.end()));
        FQueue.swap(Batch);
        Batch.clear();
        FQueue_Bytes += FBatch_Bytes;
        FLast_Failed = Attempt;
        if (!Failing) Not_Stored_Before = FNot_Stored.load(std::memory_order_relaxed);
      }
      FBatch_Bytes = 0;
      FFailing = !Outcome.Written;
      const TClock::time_point Now = TClock::now();
      Woken = LetGo(Now);
      Slowed = FSlowdown.Due(Now);
    }
    FFinished.notify_all();
    AfterLetGo(std::move(Woken), Slowed);

    Failing = !Outcome.Written;
    Due =
        Outcome.Written ? Began + FOptions.Batch_Interval : TClock::now() + FOptions.Batch_Interval;
  }
}

TSqliteConnection& TRecordStore::TState::Reader() {
  if (!FReader) {
    FReader.emplace(Connect(FOptions.Path, SQLITE_OPEN_READWRITE));
    // Reading only, whatever a query asks.
    FReader->Exec("PRAGMA query_only = 1");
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

void TRecordStore::Flush() { FState->Flush(); }

TRecordPage TRecordStore::Find(const TRecordFilter& Filter) {
  std::lock_guard Lock(FState->FRead_Mutex);
  try {
    const TPageQuery Query = PageQuery(Filter);
    TSqliteStatement Select = FState->Reader().Prepare(Query.Sql);
    BindPageQuery(Select, Query);
    TRecordPage Page;
    while (Select.Step()) {
      if (Page.Records.size() == Query.Limit) {
        Page.More = true;
        break;
      }
      Page.Records.push_back(ReadRecord(Select, TRowColumns::Page));
    }
    return Page;
  } catch (const TSqliteError& Error) {
    throw FState->ReadFailure(Error);
  }
}

std::optional<TStoredRecord> TRecordStore::Get(std::int64_t Id) {
  std::lock_guard Lock(FState->FRead_Mutex);
  try {
    TSqliteStatement Select = FState->Reader().Prepare(
        "SELECT " + SelectedColumns(TRowColumns::All) + " FROM records WHERE Id = ?");
    Select.Bind(1, Id);
    if (!Select.Step()) return std::nullopt;
    return ReadRecord(Select, TRowColumns::All);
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

}  // namespace portico::records
