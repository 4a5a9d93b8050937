// Keeping the rows of answered requests: while the store's writer is behind (another
// program holds the file's write lock, for less than the time after which the file counts
// as failing), keeping a row holds its connection from reading on, and lets it go once the
// writer has made room; nothing answered is lost.
#include "app/record_keeping/record_keeping.h"
#include "tests/unit/support/wait_until.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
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
  const std::string File = testing::TempDir() + "portico-record-keeping.db";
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

}  // namespace
}  // namespace portico::app
