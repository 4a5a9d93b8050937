// The headless log's writer and its outputs: order and wholeness of entries, a reader that
// stops reading (the server must not wait for it), and an output that fails.
#include "app/console/log_output.h"
#include "app/console/log_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace portico::console {
namespace {

using namespace std::chrono_literals;

// An output the test controls: it takes everything, or nothing until told to give up, or
// fails.
class TFakeOutput final : public TLogOutput {
 public:
  // Hold: takes nothing until Release, then everything.
  enum class TMode { Take, Stall, Fail, Hold };
  explicit TFakeOutput(TMode Mode = TMode::Take) : FMode(Mode) {}

  std::size_t Write(std::string_view Bytes, const std::atomic<bool>& Give_Up,
                    std::string& Error) override {
    std::unique_lock Lock(FMutex);
    ++FWrites;
    FCalled.notify_all();
    if (FMode == TMode::Fail) {
      Error = "No space left on device";
      return 0;
    }
    while (FMode == TMode::Stall && !Give_Up.load()) {
      Lock.unlock();
      std::this_thread::sleep_for(1ms);
      Lock.lock();
    }
    if (FMode == TMode::Stall) return 0;
    FCalled.wait_for(Lock, 10s, [this] { return FMode != TMode::Hold; });
    FText.append(Bytes);
    FCalled.notify_all();
    return Bytes.size();
  }
  void Release() {
    std::lock_guard Lock(FMutex);
    FMode = TMode::Take;
    FCalled.notify_all();
  }
  // Waits (ten seconds at most) until the output has taken Count bytes.
  bool WaitForBytes(std::size_t Count) {
    std::unique_lock Lock(FMutex);
    return FCalled.wait_for(Lock, 10s, [&] { return FText.size() >= Count; });
  }
  std::string Text() {
    std::lock_guard Lock(FMutex);
    return FText;
  }
  // Waits until the writer has called Write at least once.
  void WaitForAWrite() {
    std::unique_lock Lock(FMutex);
    FCalled.wait_for(Lock, 10s, [this] { return FWrites > 0; });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCalled;
  TMode FMode;
  std::string FText;
  int FWrites = 0;
};

// "t<thread> <number>"
std::string EntryLine(int Thread, int Number) {
  // Room for the longest case: 't', two ints of up to 11 characters, a space and the terminator
  // make 25.
  char Line[32];
  std::snprintf(Line, sizeof Line, "t%d %d", Thread, Number);
  return Line;
}

TEST(LogWriter, WritesEveryEntryWholeInTheOrderAppendedFromManyThreads) {
  TFakeOutput Out;
  {
    // The writer lives in an inner scope, and Out outside it, so the output outlives the writer
    // and its text is read after the writer is gone.
    TLogWriter Writer(Out);
    std::thread Threads[4];
    for (int T = 0; T < 4; ++T)
      Threads[T] = std::thread([&Writer, T] {
        // An entry of two lines makes tearing visible: if entries mixed, another thread's line
        // would stand where "second line" is expected.
        for (int N = 0; N < 1000; ++N) Writer.Append(EntryLine(T, N) + "\nsecond line\n");
      });
    for (auto& T : Threads) T.join();
    Writer.Close(1s);
    EXPECT_EQ(Writer.Written(), 4000u);
    EXPECT_EQ(Writer.Dropped().Count, 0u);
  }
  // Each thread's entries appear whole and in its own order.
  const std::string Text = Out.Text();
  int Next[4] = {0, 0, 0, 0};
  std::size_t Pos = 0;
  while (Pos < Text.size()) {
    const std::size_t End = Text.find('\n', Pos);
    const std::string Line = Text.substr(Pos, End - Pos);
    ASSERT_EQ(Line[0], 't') << Line;
    // The thread number is a single digit, 0 to 3, so one character gives the index into Next.
    const int T = Line[1] - '0';
    // Threads may interleave in any way, but each one's numbers must count up from 0. A lost,
    // repeated or swapped entry differs from the expected number here.
    EXPECT_EQ(Line, EntryLine(T, Next[T]++));
    const std::size_t Second_End = Text.find('\n', End + 1);
    EXPECT_EQ(Text.substr(End + 1, Second_End - End - 1), "second line");
    Pos = Second_End + 1;
  }
  // Entries missing at the end of a thread's run leave no wrong line behind; only the final count
  // shows them.
  for (int N : Next) EXPECT_EQ(N, 1000);
}

TEST(LogWriter, AReaderThatStopsReadingNeverBlocksAppendAndTheRestIsCounted) {
  TFakeOutput Out(TFakeOutput::TMode::Stall);
  // Each entry appended in the loop is 20 bytes with its newline, so exactly five fill the 100
  // bytes: an entry that just reaches the limit is still taken.
  TLogWriter Writer(Out, /*Max_Queued_Bytes=*/100);
  Writer.Append("the first entry goes to the output, which takes nothing\n");
  // The first entry must have left the queue before the loop starts. Its 56 bytes would otherwise
  // count against the 100, and only two entries of 20 would fit beside it.
  Out.WaitForAWrite();
  const auto Began = std::chrono::steady_clock::now();
  for (int N = 0; N < 100; ++N) Writer.Append("an entry of twenty.\n");
  EXPECT_LT(std::chrono::steady_clock::now() - Began, 5s) << "Append waited for the output";
  // Five fit in the queue; the other 95 are dropped at once.
  EXPECT_EQ(Writer.Dropped().Count, 95u);
  EXPECT_EQ(Writer.Dropped().Reason, "not read");

  // Close waits 50 ms, then the stalled entry and the queue are lost: 95 dropped earlier + 5
  // queued + 1 being written = 101.
  Writer.Close(50ms);  // gives the output up
  EXPECT_EQ(Writer.Written(), 0u);
  EXPECT_EQ(Writer.Dropped().Count, 101u) << "the five queued and the one being written too";
}

// The bound holds for all threads together, not for each: four threads that each queue less
// than the bound while nobody reads still see the rest of their entries dropped. Each thread
// tells what it queued a batch at a time, so the bound may be passed by about a batch a thread.
TEST(LogWriter, TheQueueBoundIsSharedByEveryAppendingThread) {
  TFakeOutput Out(TFakeOutput::TMode::Stall);
  constexpr std::size_t Bound = 4 * TLogWriter::Batch_Bytes;
  TLogWriter Writer(Out, Bound);
  Writer.Append("the first entry goes to the output, which takes nothing\n");
  Out.WaitForAWrite();
  constexpr int Threads = 4;
  const std::string Entry(1023, 'e');
  // Each thread alone would stay within the bound.
  constexpr std::size_t Per_Thread = 3 * TLogWriter::Batch_Bytes / 1024;
  std::thread Appenders[Threads];
  for (auto& T : Appenders)
    T = std::thread([&] {
      for (std::size_t N = 0; N < Per_Thread; ++N) Writer.Append(Entry + "\n");
    });
  for (auto& T : Appenders) T.join();
  const std::size_t Most_Kept = (Bound + Threads * TLogWriter::Batch_Bytes) / 1024;
  EXPECT_GE(Writer.Dropped().Count, Threads * Per_Thread - Most_Kept);
  EXPECT_EQ(Writer.Dropped().Reason, "not read");
  Writer.Close(50ms);  // gives the output up
  EXPECT_EQ(Writer.Dropped().Count, 1 + Threads * Per_Thread) << "every entry, once";
}

TEST(LogWriter, AnEntryLargerThanTheQueueIsTakenWhenNothingWaits) {
  TFakeOutput Out;
  // The entry is 1001 bytes against a limit of 10. The limit holds back entries only while others
  // wait; otherwise an oversized entry could not be logged at all.
  TLogWriter Writer(Out, /*Max_Queued_Bytes=*/10);
  const std::string Large(1000, 'x');
  Writer.Append(Large + "\n");
  Writer.Close(1s);
  EXPECT_EQ(Out.Text(), Large + "\n");
  EXPECT_EQ(Writer.Dropped().Count, 0u);
}

TEST(LogWriter, AnOutputThatFailsIsNamedWithItsReason) {
  TFakeOutput Out(TFakeOutput::TMode::Fail);
  TLogWriter Writer(Out);
  Writer.Append("lost\n");
  Writer.Close(1s);
  EXPECT_EQ(Writer.Dropped().Count, 1u);
  EXPECT_EQ(Writer.Dropped().Reason, "No space left on device");
}

// An entry appended after Close is counted as dropped, not silently lost, and the second Close
// changes neither the text nor the count.
TEST(LogWriter, AfterCloseAppendDropsAndCloseAgainDoesNothing) {
  TFakeOutput Out;
  TLogWriter Writer(Out);
  Writer.Append("kept\n");
  Writer.Close(1s);
  Writer.Append("too late\n");
  Writer.Close(1s);
  EXPECT_EQ(Out.Text(), "kept\n");
  EXPECT_EQ(Writer.Dropped().Count, 1u);
}

// The writer sleeps while nothing comes; an entry appended then must wake it (no Close to
// push it out), every time, also when it comes just as the writer goes to sleep.
TEST(LogWriter, AnEntryAppendedWhileTheWriterSleepsIsWrittenWithoutClose) {
  TFakeOutput Out;
  TLogWriter Writer(Out);
  std::string Expected;
  for (int N = 0; N < 50; ++N) {
    const std::string Entry = EntryLine(0, N) + "\n";
    Expected += Entry;
    Writer.Append(Entry);
    ASSERT_TRUE(Out.WaitForBytes(Expected.size())) << "entry " << N << " was not written";
    // Every few entries, long enough for the writer to find nothing and go to sleep.
    if (N % 5 == 4) std::this_thread::sleep_for(3 * TLogWriter::Gather_Time);
  }
  EXPECT_EQ(Out.Text(), Expected);
  EXPECT_EQ(Writer.Written(), 50u);
}

// While the output holds the writer, entries wait in the queues of the threads that
// appended them (some threads still running at Close): all are written at Close, whole,
// each thread's in its order, and each counted once.
TEST(LogWriter, CloseWritesWhatEveryThreadsQueueHolds) {
  TFakeOutput Out(TFakeOutput::TMode::Hold);
  TLogWriter Writer(Out);
  Writer.Append("held\n");
  Out.WaitForAWrite();
  constexpr int Threads = 3;
  constexpr int Per_Thread = 200;
  std::mutex Mutex;
  std::condition_variable Turn;
  int Appended = 0;
  bool Closed = false;
  std::thread Appenders[Threads];
  for (int T = 0; T < Threads; ++T)
    Appenders[T] = std::thread([&, T] {
      for (int N = 0; N < Per_Thread; ++N) Writer.Append(EntryLine(T, N) + "\n");
      std::unique_lock Lock(Mutex);
      ++Appended;
      Turn.notify_all();
      // The thread lives on until the writer has closed.
      Turn.wait_for(Lock, 10s, [&] { return Closed; });
    });
  {
    std::unique_lock Lock(Mutex);
    Turn.wait_for(Lock, 10s, [&] { return Appended == Threads; });
  }
  Out.Release();
  Writer.Close(1s);
  {
    std::lock_guard Lock(Mutex);
    Closed = true;
    Turn.notify_all();
  }
  for (auto& T : Appenders) T.join();
  EXPECT_EQ(Writer.Written(), 1u + Threads * Per_Thread);
  EXPECT_EQ(Writer.Dropped().Count, 0u);
  const std::string Text = Out.Text();
  ASSERT_EQ(Text.substr(0, 5), "held\n");
  int Next[Threads] = {};
  for (std::size_t Pos = 5; Pos < Text.size();) {
    const std::size_t End = Text.find('\n', Pos);
    ASSERT_NE(End, std::string::npos);
    const std::string Line = Text.substr(Pos, End - Pos);
    const int T = Line[1] - '0';
    ASSERT_TRUE(T >= 0 && T < Threads) << Line;
    EXPECT_EQ(Line, EntryLine(T, Next[T]++));
    Pos = End + 1;
  }
  for (const int N : Next) EXPECT_EQ(N, Per_Thread);
}

// One thread appending to many writers in turn (more than a thread keeps in mind at once):
// each gets its own entries only, in order.
TEST(LogWriter, OneThreadAppendingToManyWritersKeepsTheirEntriesApartAndInOrder) {
  constexpr int Writers = 11;
  std::vector<std::unique_ptr<TFakeOutput>> Outs;
  std::vector<std::string> Expected(Writers);
  {
    std::vector<std::unique_ptr<TLogWriter>> Logs;
    for (int W = 0; W < Writers; ++W) {
      Outs.push_back(std::make_unique<TFakeOutput>());
      Logs.push_back(std::make_unique<TLogWriter>(*Outs.back()));
    }
    for (int N = 0; N < 30; ++N)
      for (int W = 0; W < Writers; ++W) {
        Logs[static_cast<std::size_t>(W)]->Append(EntryLine(W % 10, N) + "\n");
        Expected[static_cast<std::size_t>(W)] += EntryLine(W % 10, N) + "\n";
      }
    for (auto& Log : Logs) Log->Close(1s);
  }
  for (int W = 0; W < Writers; ++W)
    EXPECT_EQ(Outs[static_cast<std::size_t>(W)]->Text(), Expected[static_cast<std::size_t>(W)])
        << "writer " << W;
  // A writer made afterwards (perhaps where one of them lived) starts empty.
  TFakeOutput Later_Out;
  {
    TLogWriter Later(Later_Out);
    Later.Append("later\n");
    Later.Close(1s);
  }
  EXPECT_EQ(Later_Out.Text(), "later\n");
}

// The read end stays open but unread, so the pipe fills up and the write stalls instead of failing
// as a broken pipe.
TEST(FdOutput, APipeNobodyReadsIsGivenUpWithoutChangingTheSharedDescriptor) {
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  {
    TFdOutput Out(Pipe[1]);
    std::atomic<bool> Give_Up{false};
    // Write occupies this thread, so another one has to set Give_Up while it waits.
    std::thread Stop([&] {
      std::this_thread::sleep_for(300ms);
      Give_Up = true;
    });
    std::string Error;
    const std::string Bytes(4 * 1024 * 1024, 'x');  // far beyond what a pipe holds
    const std::size_t Written = Out.Write(Bytes, Give_Up, Error);
    Stop.join();
    // The pipe takes what it can hold before it is full, so the count lies strictly between 0 and
    // 4194304. The empty Error tells giving up from failing.
    EXPECT_GT(Written, 0u);
    EXPECT_LT(Written, Bytes.size());
    EXPECT_EQ(Error, "");
  }
  // O_NONBLOCK belongs to the open file description, which duplicated and inherited descriptors
  // share. Setting it would change how other holders of the same output behave.
  EXPECT_EQ(fcntl(Pipe[1], F_GETFL) & O_NONBLOCK, 0) << "the shared descriptor turned non-blocking";
  close(Pipe[0]);
  close(Pipe[1]);
}

TEST(FdOutput, AClosedPipeIsAFailureWithTheSystemsReason) {
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  close(Pipe[0]);
  // Writing to a pipe without a reader raises SIGPIPE, which ends the process by default. Ignored,
  // the write fails with EPIPE instead, whose system text is "Broken pipe".
  signal(SIGPIPE, SIG_IGN);
  TFdOutput Out(Pipe[1]);
  std::atomic<bool> Give_Up{false};
  std::string Error;
  EXPECT_EQ(Out.Write("entry\n", Give_Up, Error), 0u);
  EXPECT_EQ(Error, "Broken pipe");
  close(Pipe[1]);
}

}  // namespace
}  // namespace portico::console
