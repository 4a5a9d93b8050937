// The headless log's writer. The server's threads hand it finished entries (an entry's
// lines, or one JSON line) as their replies leave, and a thread of its own writes them to
// the output many at a time. Each thread that appends has a queue of its own, so that the
// I/O threads share no lock on the way of a request: the writer takes every queue in turn,
// and what one thread appended is written in the order it was appended (a connection's
// requests are all logged from its one I/O thread), while entries of different threads may
// interleave. No request waits for the log: while the output takes nothing (nobody reads
// standard output) entries wait in a bounded queue, and beyond it they are dropped and
// counted, while replies (and the capture) go on.
#pragma once

#include "app/console/log_output.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace portico::console {

class TLogWriter {
 public:
  // How much may wait for the output, all threads together (give or take Batch_Bytes a
  // thread); one entry is always taken when nothing of that thread waits, so a single entry
  // larger than this is written too.
  static constexpr std::size_t Default_Queue_Bytes = std::size_t{16} * 1024 * 1024;
  // How long the writer lets entries gather after a write, at most: under load it writes a
  // batch every few milliseconds instead of being woken for each entry. A thread whose
  // queue holds Batch_Bytes wakes it sooner; an idle writer sleeps until an entry comes.
  static constexpr std::chrono::milliseconds Gather_Time{2};
  static constexpr std::size_t Batch_Bytes = std::size_t{64} * 1024;

  // Keeps a reference to Output, which must outlive the writer.
  explicit TLogWriter(TLogOutput& Output, std::size_t Max_Queued_Bytes = Default_Queue_Bytes);
  ~TLogWriter();  // Close, without waiting for an output that takes nothing
  TLogWriter(const TLogWriter&) = delete;
  TLogWriter& operator=(const TLogWriter&) = delete;

  // From any thread; returns at once. Entry is complete lines, each ending in "\n".
  // Dropped (and counted) when the queue is full, or once closing has begun.
  void Append(std::string_view Entry);

  // Writes everything queued and ends the writer's thread; when the output takes nothing
  // for Patience, gives up on it and counts the entries left as dropped. Later calls do
  // nothing.
  void Close(std::chrono::milliseconds Patience);

  struct TDrops {
    std::uint64_t Count = 0;
    // Why the last ones were dropped: "not read" (the output took nothing fast enough),
    // or the output's failure in the system's words.
    std::string Reason;
  };
  TDrops Dropped() const;
  // Entries written whole.
  std::uint64_t Written() const { return FWritten.load(); }

 private:
  // What one thread appended and the writer has not taken yet.
  struct TThreadQueue {
    std::thread::id Owner;  // set once, under FMutex, as the queue is made
    std::mutex Mutex;
    std::string Text;               // guarded by Mutex
    std::vector<std::size_t> Ends;  // guarded by Mutex: where each entry ends in Text
    bool Poked = false;             // guarded by Mutex: the writer was told the batch is ready
    std::size_t Told = 0;           // guarded by Mutex: the bytes of Text counted in FQueued
  };

  void Run();
  TThreadQueue& QueueOfThisThread();
  // Moves what every thread appended to Batch and Ends (offsets in Batch).
  void TakeQueues(std::string& Batch, std::vector<std::size_t>& Ends);
  void Poke();
  void NoteDropped(std::uint64_t Count, std::string Reason);

  TLogOutput& FOutput;
  const std::size_t FMax_Queued_Bytes;
  // Tells this writer's queues apart from those of a writer made later at the same address.
  const std::uint64_t FId;

  mutable std::mutex FMutex;
  std::condition_variable FWake;
  // Guarded by FMutex; one per thread that appended, in the order they first did.
  std::vector<std::unique_ptr<TThreadQueue>> FQueues;
  bool FPoked = false;  // guarded by FMutex
  bool FDone = false;   // guarded by FMutex: the thread has ended
  std::condition_variable FDone_Signal;
  std::uint64_t FDropped = 0;  // guarded by FMutex
  std::string FDrop_Reason;    // guarded by FMutex

  // Written by the writer only as it goes to sleep and wakes: appenders read it without
  // taking a line of memory from one another.
  std::atomic<bool> FSleeping{false};
  std::atomic<bool> FClosing{
      false};  // set under FMutex; read by appenders under their queue's lock
  // The bytes waiting in all queues, as their threads have told them (a batch at a time):
  // bounds what all threads together may queue to about FMax_Queued_Bytes.
  std::atomic<std::size_t> FQueued{0};
  std::atomic<bool> FGive_Up{false};
  std::atomic<std::uint64_t> FWritten{0};
  std::thread FThread;  // last: starts after the members above exist
};

}  // namespace portico::console
