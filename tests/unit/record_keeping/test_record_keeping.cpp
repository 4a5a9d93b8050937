// Keeping the rows of answered requests: while the store's writer is behind (another
// program holds the file's write lock, for less than the time after which the file counts
// as failing), keeping a row holds its connection from reading on, and lets it go once the
// writer has made room; nothing answered is lost. The web page's token: the file it is
// taken from or written to, and the lines that tell the operator where it is.
#include "app/record_keeping/record_keeping.h"
#include "tests/unit/support/wait_until.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace portico::app {
namespace {

// A connection's next read as the server gives it to a reply's On_Sent.
class TFakeNextRead final : public http::TNextRead {
 public:
  http::TResume Hold() override {
    ++Holds;
    return [this] { ++Resumes; };
  }
  std::atomic<int> Holds{0};
  std::atomic<int> Resumes{0};
};

TEST(RecordKeeping, HoldsTheConnectionWhileTheStoreIsBehindAndKeepsEveryRow) {
  const std::string File =
      testing::TempDir() + "portico-record-keeping-" + std::to_string(::getpid()) + ".db";
  for (const char* Suffix : {"", "-wal", "-shm"}) std::remove((File + Suffix).c_str());
  TProgramOptions Options;
  Options.Records = File;
  std::mutex Mutex;
  std::vector<std::string> Heard;
  TRecordKeeping Keeping(Options, [&](const std::string& Message) {
    std::lock_guard Lock(Mutex);
    Heard.push_back(Message);
  });

  sqlite3* Other = nullptr;
  ASSERT_EQ(sqlite3_open(File.c_str(), &Other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(Other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Rows of 64 KiB: the store's queue of 64 MiB is full after about a thousand.
  TFakeNextRead Next_Read;
  std::size_t Kept = 0;
  while (Next_Read.Holds == 0 && Kept < 3000) {
    records::TStoredRecord Row;
    Row.Notice = std::string(64 * 1024, 'n');
    Keeping.Keep(std::move(Row), Next_Read);
    ++Kept;
  }
  EXPECT_EQ(Next_Read.Holds, 1) << "not held after " << Kept << " rows";
  // Rows of connections answered meanwhile are kept too.
  TFakeNextRead Other_Read;
  Keeping.Keep(records::TStoredRecord{}, Other_Read);
  ++Kept;
  EXPECT_EQ(Other_Read.Holds, 1);
  EXPECT_EQ(Next_Read.Resumes + Other_Read.Resumes, 0) << "let go while the writer waits";

  ASSERT_EQ(sqlite3_exec(Other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(Other);
  EXPECT_TRUE(
      portico::test::WaitUntil([&] { return Next_Read.Resumes == 1 && Other_Read.Resumes == 1; }));

  EXPECT_EQ(Keeping.Close(),
            "records: " + std::to_string(Kept) + " stored in " + File + ", 0 not stored");
  std::lock_guard Lock(Mutex);
  ASSERT_FALSE(Heard.empty());
  EXPECT_TRUE(Heard.back().starts_with("records: the store is behind; answers slowed for "))
      << Heard.back();
  for (const char* Suffix : {"", "-wal", "-shm"}) std::remove((File + Suffix).c_str());
}

std::string TokenFile() {
  // One of its own for each test and process: the tests run at once in processes of
  // their own, and two builds' suites may run side by side.
  const std::string File = testing::TempDir() + "portico-record-keeping-web-token-" +
                           std::to_string(::getpid()) + "-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name();
  std::remove(File.c_str());
  return File;
}

TEST(RecordKeeping, ThePageTellsWhereItsTokenIsAndGivesTheTokenOnlyToATerminal) {
  TProgramOptions Options;
  Options.Web = "127.0.0.1:0";
  Options.Web_Token_File = TokenFile();
  TRecordKeeping Keeping(Options, {});
  const std::string Token = Keeping.Web_Token();
  EXPECT_EQ(Token.size(), 32u);
  EXPECT_EQ(Keeping.Web_Token_File(), Options.Web_Token_File);
  EXPECT_EQ(Keeping.Started_Lines(false),
            (std::vector<std::string>{"web page on " + Keeping.Web_Url(),
                                      "web: token in " + Options.Web_Token_File}));
  EXPECT_EQ(Keeping.Started_Lines(true),
            (std::vector<std::string>{"web page on " + Keeping.Web_Url(),
                                      "web: token in " + Options.Web_Token_File,
                                      "web: open " + Keeping.Web_Url() + "#token=" + Token}));
  Keeping.Close();
  // The next start takes the file's token again.
  TRecordKeeping Again(Options, {});
  EXPECT_EQ(Again.Web_Token(), Token);
  std::remove(Options.Web_Token_File.c_str());
}

TEST(RecordKeeping, ATokenFileThatHoldsSomethingElseStopsTheStart) {
  TProgramOptions Options;
  Options.Web = "127.0.0.1:0";
  Options.Web_Token_File = TokenFile();
  std::ofstream(Options.Web_Token_File) << "not a token\n";
  try {
    TRecordKeeping Keeping(Options, {});
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find(Options.Web_Token_File), std::string::npos) << E.what();
  }
  std::remove(Options.Web_Token_File.c_str());
}

}  // namespace
}  // namespace portico::app
