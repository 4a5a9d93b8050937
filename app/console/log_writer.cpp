/*
 * Moves entries from many threads to one output through a queue that is swapped, not copied.
 * Append adds to FQueue and FEnds under FMutex; Run swaps both out and writes with the mutex free,
 * so appending never waits for the output. Close sets FClosing, waits for FDone and then joins the
 * thread.
 */
#include "app/console/log_writer.h"

#include <algorithm>
#include <utility>

namespace portico::console {

namespace {

constexpr const char* Not_Read = "not read";
// A batch buffer that grew beyond this (a huge entry) is given back after its write.
constexpr std::size_t Kept_Capacity = std::size_t{1} << 20;

}  // namespace

TLogWriter::TLogWriter(TLogOutput& Output, std::size_t Max_Queued_Bytes)
    : FOutput(Output), FMax_Queued_Bytes(Max_Queued_Bytes), FThread([this] { Run(); }) {}

TLogWriter::~TLogWriter() { Close(std::chrono::milliseconds(0)); }

void TLogWriter::Append(std::string_view Entry) {
  bool Wake = false;
  {
    std::lock_guard Lock(FMutex);
    // The limit covers only FQueue; a batch already taken by Run is held on top of it.
    if (FClosing || (!FQueue.empty() && FQueue.size() + Entry.size() > FMax_Queued_Bytes)) {
      ++FDropped;
      FDrop_Reason = Not_Read;
      return;
    }
    FQueue.append(Entry);
    FEnds.push_back(FQueue.size());
    // A busy writer finds the entry with its next batch; only a sleeping one needs the
    // (costly) wake-up.
    Wake = std::exchange(FSleeping, false);
  }
  if (Wake) FWake.notify_one();
}

void TLogWriter::Close(std::chrono::milliseconds Patience) {
  {
    std::unique_lock Lock(FMutex);
    if (!FThread.joinable()) return;
    FClosing = true;
    FWake.notify_one();
    // The wait releases FMutex, which Run needs to finish. After FGive_Up, a Write that finds no
    // room returns short and Run goes on to its end.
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

void TLogWriter::Run() {
  std::string Batch;
  std::vector<std::size_t> Ends;
  for (;;) {
    {
      std::unique_lock Lock(FMutex);
      while (FQueue.empty() && !FClosing) {
        // Set again on each pass, because Append clears it when it sends a wake-up.
        FSleeping = true;
        FWake.wait(Lock);
      }
      FSleeping = false;
      if (FQueue.empty()) {  // closing, and everything is written
        FDone = true;
        FDone_Signal.notify_all();
        return;
      }
      Batch.swap(FQueue);
      Ends.swap(FEnds);
    }
    std::string Error;
    const std::size_t Written = FOutput.Write(Batch, FGive_Up, Error);
    // An entry counts as written only whole.
    const auto Whole = std::upper_bound(Ends.begin(), Ends.end(), Written) - Ends.begin();
    // With Ends {10, 25, 40} and Written 30, upper_bound stops at 40: two entries are whole and
    // one is dropped, though 5 of its bytes went out.
    FWritten += static_cast<std::uint64_t>(Whole);
    if (Written < Batch.size())
      NoteDropped(Ends.size() - static_cast<std::size_t>(Whole),
                  Error.empty() ? Not_Read : std::move(Error));
    Batch.clear();
    Ends.clear();
    if (Batch.capacity() > Kept_Capacity) std::string().swap(Batch);
    bool Closing;
    {
      std::lock_guard Lock(FMutex);
      Closing = FClosing;
    }
    // Skipped once closing, so a stop is not held up.
    if (!Closing) std::this_thread::sleep_for(Gather_Time);
  }
}

}  // namespace portico::console
