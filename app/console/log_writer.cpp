#include "app/console/log_writer.h"

#include <algorithm>
#include <utility>

namespace portico::console {

namespace {

constexpr const char* Not_Read = "not read";
// A batch buffer that grew beyond this (a huge entry) is given back after its write.
constexpr std::size_t Kept_Capacity = std::size_t{1} << 20;
// How many writers a thread remembers its queue in (tests make many; a server has one).
constexpr std::size_t Remembered_Writers = 8;

std::uint64_t NextWriterId() {
  static std::atomic<std::uint64_t> Last{0};
  return Last.fetch_add(1) + 1;
}

}  // namespace

TLogWriter::TLogWriter(TLogOutput& Output, std::size_t Max_Queued_Bytes)
    : FOutput(Output),
      FMax_Queued_Bytes(Max_Queued_Bytes),
      FId(NextWriterId()),
      FThread([this] { Run(); }) {}

TLogWriter::~TLogWriter() { Close(std::chrono::milliseconds(0)); }

TLogWriter::TThreadQueue& TLogWriter::QueueOfThisThread() {
  // The writer's id and this thread's queue in it, the latest writer first.
  thread_local std::vector<std::pair<std::uint64_t, TThreadQueue*>> Known;
  for (const auto& [Id, Queue] : Known)
    if (Id == FId) return *Queue;
  // Looked up by the thread's id, so that a thread that forgot its queue here (it appended
  // to many writers) finds the same one again and its entries stay in order; a new thread
  // that got the id of one that ended may take over that one's queue.
  TThreadQueue* Queue = nullptr;
  {
    const std::thread::id Me = std::this_thread::get_id();
    std::lock_guard Lock(FMutex);
    for (const auto& Q : FQueues)
      if (Q->Owner == Me) Queue = Q.get();
    if (Queue == nullptr) {
      Queue = FQueues.emplace_back(std::make_unique<TThreadQueue>()).get();
      Queue->Owner = Me;
    }
  }
  if (Known.size() == Remembered_Writers) Known.pop_back();
  Known.insert(Known.begin(), {FId, Queue});
  return *Queue;
}

void TLogWriter::Append(std::string_view Entry) {
  TThreadQueue& Queue = QueueOfThisThread();
  bool Taken = false;
  bool Ready = false;
  {
    std::lock_guard Lock(Queue.Mutex);
    // What waits in all: what every thread has told (FQueued, this thread's share
    // included) and what this thread has not told yet.
    const std::size_t Waiting =
        FQueued.load(std::memory_order_relaxed) + (Queue.Text.size() - Queue.Told);
    if (!FClosing.load() && (Queue.Text.empty() || Waiting + Entry.size() <= FMax_Queued_Bytes)) {
      Queue.Text.append(Entry);
      Queue.Ends.push_back(Queue.Text.size());
      Taken = true;
      if (Queue.Text.size() - Queue.Told >= Batch_Bytes) {
        // Told a batch at a time, so that the shared count changes seldom.
        FQueued.fetch_add(Queue.Text.size() - Queue.Told, std::memory_order_relaxed);
        Queue.Told = Queue.Text.size();
        if (!Queue.Poked) Ready = Queue.Poked = true;
      }
    }
  }
  if (!Taken) return NoteDropped(1, Not_Read);
  // A busy writer finds the entry with its next batch, within Gather_Time; only a sleeping
  // one, or one that should take a full batch now, needs the (costly) wake-up. The load
  // alone leaves the flag's line shared between the threads while the writer is busy.
  if (Ready || (FSleeping.load() && FSleeping.exchange(false))) Poke();
}

void TLogWriter::Poke() {
  {
    std::lock_guard Lock(FMutex);
    FPoked = true;
  }
  FWake.notify_one();
}

void TLogWriter::Close(std::chrono::milliseconds Patience) {
  {
    std::unique_lock Lock(FMutex);
    if (!FThread.joinable()) return;
    FClosing = true;
    FPoked = true;
    FWake.notify_one();
    if (!FDone_Signal.wait_for(Lock, Patience, [this] { return FDone; })) FGive_Up = true;
  }
  FThread.join();
}

TLogWriter::TDrops TLogWriter::Dropped() const {
  std::lock_guard Lock(FMutex);
  return {FDropped, FDrop_Reason};
}

void TLogWriter::NoteDropped(std::uint64_t Count, std::string Reason) {
  std::lock_guard Lock(FMutex);
  FDropped += Count;
  FDrop_Reason = std::move(Reason);
}

void TLogWriter::TakeQueues(std::string& Batch, std::vector<std::size_t>& Ends) {
  std::vector<TThreadQueue*> Queues;
  {
    std::lock_guard Lock(FMutex);
    Queues.reserve(FQueues.size());
    for (const auto& Queue : FQueues) Queues.push_back(Queue.get());
  }
  for (TThreadQueue* Queue : Queues) {
    std::lock_guard Lock(Queue->Mutex);
    Queue->Poked = false;
    FQueued.fetch_sub(std::exchange(Queue->Told, 0), std::memory_order_relaxed);
    if (Queue->Text.empty()) continue;
    if (Batch.empty()) {
      // The usual case under load from one thread: the queue's buffer becomes the batch,
      // and the batch's (emptied) buffer the queue's, without a copy.
      Batch.swap(Queue->Text);
      Ends.swap(Queue->Ends);
      continue;
    }
    const std::size_t Offset = Batch.size();
    Batch.append(Queue->Text);
    for (const std::size_t End : Queue->Ends) Ends.push_back(Offset + End);
    Queue->Text.clear();
    Queue->Ends.clear();
  }
}

void TLogWriter::Run() {
  std::string Batch;
  std::vector<std::size_t> Ends;
  bool Wrote = false;  // the last round wrote something: more is likely to follow soon
  for (;;) {
    bool Closing;
    {
      std::unique_lock Lock(FMutex);
      if (Wrote) FWake.wait_for(Lock, Gather_Time, [this] { return FPoked; });
      FPoked = false;
      Closing = FClosing.load();
    }
    // Read before the queues are taken: once closing, nothing is appended any more, so
    // queues found empty now stay empty.
    TakeQueues(Batch, Ends);
    if (Batch.empty()) {
      if (Closing) break;
      // Nothing came since the last round: sleep until an entry wakes us. The flag is set
      // before the queues are looked at again, so an entry appended meanwhile is either
      // found here or its thread sees the flag and wakes us.
      FSleeping.store(true);
      TakeQueues(Batch, Ends);
      if (Batch.empty()) {
        std::unique_lock Lock(FMutex);
        FWake.wait(Lock, [this] { return FPoked || !FSleeping.load(); });
      }
      FSleeping.store(false);
      Wrote = false;
      if (Batch.empty()) continue;
    }
    std::string Error;
    const std::size_t Written = FOutput.Write(Batch, FGive_Up, Error);
    // An entry counts as written only whole.
    const auto Whole = std::upper_bound(Ends.begin(), Ends.end(), Written) - Ends.begin();
    FWritten += static_cast<std::uint64_t>(Whole);
    if (Written < Batch.size())
      NoteDropped(Ends.size() - static_cast<std::size_t>(Whole),
                  Error.empty() ? Not_Read : std::move(Error));
    Batch.clear();
    Ends.clear();
    if (Batch.capacity() > Kept_Capacity) std::string().swap(Batch);
    Wrote = true;
  }
  std::lock_guard Lock(FMutex);
  FDone = true;
  FDone_Signal.notify_all();
}

}  // namespace portico::console
