// The capture file: appends, requests from many threads never interleaved, daily files
// by the local date, a failing file counted and reported once, half-written requests
// cut off again.
#include "app/core/request_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace portico::app {
namespace {

namespace fs = std::filesystem;
using TTime = std::chrono::system_clock::time_point;

// Reads in binary, so CR LF pairs are compared as written. A file that cannot be opened also gives
// an empty string.
std::string ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// A local time, as the daily name reads it.
TTime LocalTime(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  std::tm Local{};
  // tm_year counts from 1900 and tm_mon from 0, so December 2026 is stored as 126 and 11.
  Local.tm_year = Year - 1900;
  Local.tm_mon = Month - 1;
  Local.tm_mday = Day;
  Local.tm_hour = Hour;
  Local.tm_min = Minute;
  Local.tm_sec = Second;
  // Lets mktime find out whether summer time holds on that date; the 0 left by the initialiser
  // would claim standard time and could move the result by an hour.
  Local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&Local));
}

class RequestCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files; the remove_all below clears what an earlier run with the same id may have left.
    Dir =
        fs::temp_directory_path() / ("portico-capture-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  // A reporter that keeps what it heard.
  TRequestCapture::TReport Keep() {
    // The closure points at the fixture. The captures are locals of the test bodies, so they are
    // gone before Reports is.
    return [this](const std::string& Message) { Reports.push_back(Message); };
  }

  fs::path Dir;
  std::vector<std::string> Reports;
};

TEST_F(RequestCaptureTest, AppendsAfterWhatTheFileHeld) {
  const fs::path File = Dir / "capture.http";
  std::ofstream(File) << "GET /old HTTP/1.1\r\n\r\n";
  {
    TRequestCapture Capture({File.string(), TCaptureFsync::Request}, Keep());
    const auto A = Capture.Append("GET /a HTTP/1.1\r\n\r\n");
    const auto B = Capture.Append("GET /b HTTP/1.1\r\n\r\n");
    // Each says where its request begins, in a file named so another program finds it.
    ASSERT_TRUE(A && B);
    // The old request is 21 bytes long, so the first append begins at 21; it is 19 bytes itself,
    // which puts the second at 40. Offsets count from the start of the file, not from where this
    // capture began.
    EXPECT_EQ(A->Offset, 21u);
    EXPECT_EQ(B->Offset, 40u);
    EXPECT_EQ(*A->File, fs::absolute(File).string());
    EXPECT_EQ(Capture.Stored(), 2u);
    EXPECT_EQ(Capture.Not_Stored(), 0u);
    EXPECT_EQ(Capture.File(), File.string());
    Capture.Close();
    EXPECT_FALSE(Capture.Append("GET /late HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(Capture.Stored() + Capture.Not_Stored(), 2u) << "closed: nothing more is counted";
  }
  // The first capture is closed and destroyed by now, so the same file can be opened again. What
  // it wrote must stay in front.
  TRequestCapture Again({File.string(), TCaptureFsync::Never}, Keep());
  Again.Append("GET /c HTTP/1.1\r\n\r\n");
  Again.Close();
  EXPECT_EQ(ReadFile(File),
            "GET /old HTTP/1.1\r\n\r\nGET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n"
            "GET /c HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(Reports.empty());
}

// Each record is a line "thread,number,length" and then length bytes of the thread's
// letter; large records, so a write split in pieces would show as mixed letters.
TEST_F(RequestCaptureTest, RequestsFromManyThreadsNeverInterleave) {
  constexpr int Threads = 8;
  constexpr int Per_Thread = 200;
  const fs::path File = Dir / "capture.http";
  {
    TRequestCapture Capture({File.string(), TCaptureFsync::Second}, Keep());
    std::vector<std::thread> Senders;
    for (int T = 0; T < Threads; ++T) {
      Senders.emplace_back([&Capture, T] {
        for (int I = 0; I < Per_Thread; ++I) {
          // Spreads the lengths over 1 to 262144 bytes: record 0 has 1 byte, record 1 has 7920,
          // record 33 has 261328, and record 34 wraps round to 7103.
          const std::size_t Length = 1 + (static_cast<std::size_t>(I) * 7919) % (256 * 1024);
          std::string Record =
              std::to_string(T) + "," + std::to_string(I) + "," + std::to_string(Length) + "\n";
          // Threads 0 to 7 write the letters a to h. A header holds only digits, commas and a line
          // feed, so a piece of one inside a body shows up as well.
          Record.append(Length, static_cast<char>('a' + T));
          Capture.Append(Record);
        }
      });
    }
    for (std::thread& Sender : Senders) Sender.join();
    EXPECT_EQ(Capture.Stored(), std::uint64_t{Threads} * Per_Thread);
  }
  const std::string Text = ReadFile(File);
  std::map<int, int> Next;  // each thread's records come in its own order
  std::size_t At = 0;
  int Records = 0;
  while (At < Text.size()) {
    const std::size_t Line_End = Text.find('\n', At);
    ASSERT_NE(Line_End, std::string::npos) << "record " << Records;
    int T = 0, I = 0;
    std::size_t Length = 0;
    char Comma = 0;
    std::istringstream(Text.substr(At, Line_End - At)) >> T >> Comma >> I >> Comma >> Length;
    // The map starts each thread at 0 and the count goes up with every record read, so a lost,
    // repeated or reordered record fails here, whatever the other threads wrote in between.
    ASSERT_EQ(I, Next[T]++) << "record " << Records;
    // substr stops at the end of the text, so a last record cut short gives a shorter Body and is
    // caught by the size check below. The view saves a copy of up to 256 KiB for each record.
    const std::string_view Body = std::string_view(Text).substr(Line_End + 1, Length);
    ASSERT_EQ(Body.size(), Length);
    ASSERT_EQ(Body.find_first_not_of(static_cast<char>('a' + T)), std::string_view::npos)
        << "record " << Records << " is mixed with another";
    // The next header follows the body directly, with no separator; a wrong Length would make the
    // next parse start in the middle of a record.
    At = Line_End + 1 + Length;
    ++Records;
  }
  EXPECT_EQ(Records, Threads * Per_Thread);
}

TEST_F(RequestCaptureTest, DailyFilesFollowTheLocalDateAndChangeAtMidnight) {
  TTime Now = LocalTime(2026, 12, 31, 23, 59, 58);
  // Holds Now by reference, so setting Now moves the time for a capture that is already running.
  const auto Clock = [&Now] { return Now; };
  for (const std::string& Folder : {(Dir / "a").string() + "/", (Dir / "b").string()}) {
    SCOPED_TRACE(Folder);
    // Without a trailing slash a path counts as a folder only if one already stands there, so "b"
    // has to be made before the capture is.
    if (Folder.back() != '/') fs::create_directories(Folder);  // "a/" is made by the capture
    // The pass before left the clock in the new year.
    Now = LocalTime(2026, 12, 31, 23, 59, 58);
    TRequestCapture Capture({Folder, TCaptureFsync::Never}, Keep(), Clock);
    Capture.Append("one ");
    Now = LocalTime(2026, 12, 31, 23, 59, 59);
    Capture.Append("two ");
    Now = LocalTime(2027, 1, 1, 0, 0, 0);
    Capture.Append("three ");
    EXPECT_EQ(fs::path(Capture.File()).filename(), "portico-2027-01-01.http");
    Capture.Close();
    const fs::path Base(Folder);
    EXPECT_EQ(ReadFile(Base / "portico-2026-12-31.http"), "one two ");
    EXPECT_EQ(ReadFile(Base / "portico-2027-01-01.http"), "three ");
  }
  EXPECT_TRUE(Reports.empty());
}

TEST_F(RequestCaptureTest, WhatIsAFolderForDailyFiles) {
  std::ofstream(Dir / "file.http") << "x";
  const struct {
    const char* name;
    std::string path;
    bool daily;
  } cases[] = {
      {"trailing slash, not there yet", (Dir / "new").string() + "/", true},
      {"existing folder", Dir.string(), true},
      {"existing file", (Dir / "file.http").string(), false},
      {"new file", (Dir / "new.http").string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsDailyCapturePath(c.path), c.daily);
  }
  // The folder gives the same name with or without its slash, and month and day are padded to two
  // digits.
  EXPECT_EQ(DailyCaptureFile("/x/", LocalTime(2026, 3, 7, 12, 0, 0)), "/x/portico-2026-03-07.http");
  EXPECT_EQ(DailyCaptureFile("/x", LocalTime(2026, 3, 7, 12, 0, 0)), "/x/portico-2026-03-07.http");
}

TEST_F(RequestCaptureTest, AFailingFileIsReportedOnceAndEveryLostRequestCounted) {
  std::ofstream(Dir / "plain-file") << "x";
  const struct {
    const char* name;
    std::string path;
    const char* reason;
  } cases[] = {
      {"disk full", "/dev/full", "No space left on device"},
      {"cannot be created", (Dir / "plain-file" / "capture.http").string(), "Not a directory"},
      {"folder missing", (Dir / "missing" / "capture.http").string(), "No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reports.clear();
    // The constructor does not throw for any of these paths; the failure comes out through the
    // report and the count. /dev/full can be opened but fails every write, while the other two
    // cannot be opened at all. The missing parent folder of a single file is not created, unlike a
    // daily folder.
    TRequestCapture Capture({c.path, TCaptureFsync::Request}, Keep());
    for (int I = 0; I < 3; ++I) Capture.Append("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(Capture.Stored(), 0u);
    EXPECT_EQ(Capture.Not_Stored(), 3u);
    // Three requests fail for the same reason, and only the first of them is reported.
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find(c.path), std::string::npos) << Reports[0];
    EXPECT_NE(Reports[0].find(c.reason), std::string::npos) << Reports[0];
  }
}

// The file size limit makes the system take only part of a write, as a disk that fills
// up in the middle of a request does.
TEST_F(RequestCaptureTest, AHalfWrittenRequestIsCutOffSoTheNextOnesStillDecode) {
  const fs::path File = Dir / "capture.http";
  rlimit Old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Old), 0);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with EFBIG, the "File too large" expected below. Handler and limit belong to the
  // whole process, so both are put back before the test ends.
  const auto Old_Handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit Small = Old;
  // Lowers only the soft limit. The hard one stays, so the old value can be restored without
  // privileges.
  Small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
  {
    TRequestCapture Capture({File.string(), TCaptureFsync::Never}, Keep());
    Capture.Append(std::string(600, 'a'));
    EXPECT_FALSE(Capture.Append(std::string(600, 'b')));  // 400 bytes fit: taken back
    // Fits only because the torn request was cut off: 600 + 300 is 900, under the limit of 1000.
    // With the 400 bytes of 'b' left in place the file would already be full.
    const auto C = Capture.Append(std::string(300, 'c'));
    ASSERT_TRUE(C);
    EXPECT_EQ(C->Offset, 600u) << "where the cut request began";
    EXPECT_EQ(Capture.Stored(), 2u);
    EXPECT_EQ(Capture.Not_Stored(), 1u);
  }
  setrlimit(RLIMIT_FSIZE, &Old);
  std::signal(SIGXFSZ, Old_Handler);
  EXPECT_EQ(ReadFile(File), std::string(600, 'a') + std::string(300, 'c'));
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_NE(Reports[0].find("File too large"), std::string::npos) << Reports[0];
}

}  // namespace
}  // namespace portico::app

namespace portico::app {
namespace {

// What happens to the file under the capture: truncated, deleted, moved away, locked by
// another capture. The clock is the test's, so that the once-a-second check comes when the
// test says.
class CaptureUnderItTest : public RequestCaptureTest {
 protected:
  TRequestCapture::TClock Clock() {
    return [this] { return Now; };
  }
  // Two seconds is more than the one second between checks, so the next Append looks at the file
  // again.
  void Later() { Now += std::chrono::seconds(2); }

  TTime Now = std::chrono::system_clock::now();
};

TEST_F(CaptureUnderItTest, ACutAfterAShortWriteNeverTouchesBytesItDidNotWrite) {
  const fs::path File = Dir / "capture.http";
  TRequestCapture Capture({File.string(), TCaptureFsync::Never}, Keep(), Clock());
  Capture.Append(std::string(600, 'a'));
  // Later() is not called, so the capture has not checked the file since its first write, and the
  // 600 bytes it wrote are gone.
  fs::resize_file(File, 0);  // logrotate's copytruncate, within the same second
  rlimit Old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Old), 0);
  const auto Old_Handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit Small = Old;
  Small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
  // The bytes go to offsets 0 to 999 of the emptied file. A cut back to 600, where the file ended
  // before, would leave 600 bytes of the torn request; the cut has to start where this write
  // really landed.
  Capture.Append(std::string(1200, 'b'));  // 1000 bytes land at the new end, then the limit
  setrlimit(RLIMIT_FSIZE, &Old);
  std::signal(SIGXFSZ, Old_Handler);
  EXPECT_EQ(ReadFile(File), "") << "only the torn request's own bytes are cut, and no NUL added";
  Capture.Append("c");
  EXPECT_EQ(ReadFile(File), "c");
}

TEST_F(CaptureUnderItTest, ATruncatedFileIsSaidAndAppendedAfter) {
  const fs::path File = Dir / "capture.http";
  TRequestCapture Capture({File.string(), TCaptureFsync::Never}, Keep(), Clock());
  Capture.Append("first\n");
  fs::resize_file(File, 0);
  Later();
  Capture.Append("second\n");
  EXPECT_EQ(ReadFile(File), "second\n");
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_NE(Reports[0].find("was truncated"), std::string::npos) << Reports[0];
  // The first request still counts as stored although the truncation removed it, unlike requests
  // in a deleted file.
  EXPECT_EQ(Capture.Stored(), 2u);
}

TEST_F(CaptureUnderItTest, ADeletedFileIsReopenedAndWhatWentIntoItCountsAsNotStored) {
  for (const bool Daily : {false, true}) {
    SCOPED_TRACE(Daily ? "daily folder" : "file");
    Reports.clear();
    const fs::path Folder = Dir / (Daily ? "daily/" : "plain");
    fs::create_directories(Folder);
    const std::string Path = Daily ? Folder.string() + "/" : (Folder / "capture.http").string();
    TRequestCapture Capture({Path, TCaptureFsync::Never}, Keep(), Clock());
    Capture.Append("lost 1\n");
    Capture.Append("lost 2\n");
    // An open file goes on taking writes after its name is removed, so without the check later
    // requests would vanish unnoticed. In the daily case the folder goes too and has to be made
    // again before "kept" can be written.
    if (Daily) {
      fs::remove_all(Folder);
    } else {
      fs::remove(Path);
    }
    Later();
    Capture.Append("kept\n");
    // The two lost requests were counted as stored when they were appended and are moved over to
    // the other count once the deletion is seen.
    EXPECT_EQ(Capture.Stored(), 1u) << "nothing counted stored that is not in a file";
    EXPECT_EQ(Capture.Not_Stored(), 2u);
    EXPECT_EQ(ReadFile(Capture.File()), "kept\n");
    ASSERT_FALSE(Reports.empty());
    EXPECT_NE(Reports[0].find("was deleted; the 2 requests written to it since are lost"),
              std::string::npos)
        << Reports[0];
  }
}

TEST_F(CaptureUnderItTest, AFileMovedAwayKeepsItsRequestsAndANewOneIsOpened) {
  const fs::path File = Dir / "capture.http";
  TRequestCapture Capture({File.string(), TCaptureFsync::Never}, Keep(), Clock());
  Capture.Append("before\n");
  fs::rename(File, Dir / "capture.http.1");
  Later();
  Capture.Append("after\n");
  EXPECT_EQ(ReadFile(Dir / "capture.http.1"), "before\n");
  EXPECT_EQ(ReadFile(File), "after\n");
  // A renamed file keeps its bytes, so "before" stays counted, in contrast to the deleted file
  // above.
  EXPECT_EQ(Capture.Stored(), 2u);
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_NE(Reports[0].find("was moved away"), std::string::npos) << Reports[0];
}

TEST_F(CaptureUnderItTest, ReopenStartsANewFileAfterARotation) {
  const fs::path File = Dir / "capture.http";
  TRequestCapture Capture({File.string(), TCaptureFsync::Never}, Keep(), Clock());
  Capture.Append("before\n");
  fs::rename(File, Dir / "capture.http.1");
  Capture.Reopen();  // within the same second: no wait for the check
  Capture.Append("after\n");
  EXPECT_EQ(ReadFile(File), "after\n");
  ASSERT_EQ(Reports.size(), 1u);
  // Reopening is the only thing reported; the move is not reported on top of it.
  EXPECT_EQ(Reports[0], "capture: reopened " + File.string());
}

TEST_F(CaptureUnderItTest, ASecondCaptureToTheSameFileIsRefused) {
  const fs::path File = Dir / "capture.http";
  {
    TRequestCapture First({File.string(), TCaptureFsync::Never}, Keep(), Clock());
    try {
      // Both captures live in one process, so the refusal has to work between two objects. Record
      // locks taken with fcntl belong to the process and would let the second one in. This is a
      // failure the constructor throws instead of reporting.
      TRequestCapture Second({File.string(), TCaptureFsync::Never}, Keep(), Clock());
      ADD_FAILURE() << "two captures to one file";
    } catch (const std::runtime_error& E) {
      EXPECT_NE(std::string(E.what()).find("is being captured to by another process"),
                std::string::npos)
          << E.what();
    }
    // The refused attempt must leave the first capture working. The end of this block releases the
    // file for Third.
    First.Append("first\n");
  }
  TRequestCapture Third({File.string(), TCaptureFsync::Never}, Keep(), Clock());
  Third.Append("third\n");
  EXPECT_EQ(ReadFile(File), "first\nthird\n");
}

// A device is no file of ours: servers (and tests) that capture to /dev/null or /dev/full
// at the same time do not refuse each other.
TEST_F(CaptureUnderItTest, CapturesToTheSameDeviceAreNotRefused) {
  TRequestCapture First({"/dev/null", TCaptureFsync::Never}, Keep(), Clock());
  TRequestCapture Second({"/dev/null", TCaptureFsync::Never}, Keep(), Clock());
  First.Append("first\n");
  Second.Append("second\n");
}

}  // namespace
}  // namespace portico::app
