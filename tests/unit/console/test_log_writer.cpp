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
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace portico::console {
namespace {

using namespace std::chrono_literals;

// An output the test controls: it takes everything, or nothing until told to give up, or
// fails.
class TFakeOutput final : public TLogOutput {
 public:
  // Stall models a reader that stopped reading: Write stays inside the call until Give_Up is set,
  // then reports nothing taken.
  enum class TMode { Take, Stall, Fail };
  explicit TFakeOutput(TMode Mode = TMode::Take) : FMode(Mode) {}

  // The result is the number of bytes taken. A short count with Error untouched means the output
  // was given up; a short count with Error filled means it failed. FMutex guards the state shared
  // with the test's own thread.
  std::size_t Write(std::string_view Bytes, const std::atomic<bool>& Give_Up,
                    std::string& Error) override {
    std::unique_lock Lock(FMutex);
    // Counted and signalled before the mode is looked at, so WaitForAWrite can return while a
    // stalled call is still in progress.
    ++FWrites;
    FCalled.notify_all();
    if (FMode == TMode::Fail) {
      Error = "No space left on device";
      return 0;
    }
    // Give_Up is a plain atomic that signals nobody, so it is polled each millisecond. The lock is
    // let go during the sleep, or Text and WaitForAWrite would block for as long as the stall
    // lasts.
    while (FMode == TMode::Stall && !Give_Up.load()) {
      Lock.unlock();
      std::this_thread::sleep_for(1ms);
      Lock.lock();
    }
    if (FMode == TMode::Stall) return 0;
    FText.append(Bytes);
    return Bytes.size();
  }
  std::string Text() {
    std::lock_guard Lock(FMutex);
    return FText;
  }
  // Waits until the writer has called Write at least once.
  void WaitForAWrite() {
    std::unique_lock Lock(FMutex);
    // The predicate also covers a write that came before the wait began. The limit keeps a writer
    // that makes no call from hanging the whole test run.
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
