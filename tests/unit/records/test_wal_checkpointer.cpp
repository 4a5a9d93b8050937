// The log is copied into the database file while the store runs, by the checkpointer's
// own thread, not only when the writer's connection closes.
#include "records/record_schema.h"
#include "records/record_writer.h"
#include "records/wal_checkpointer.h"
#include "tests/unit/records/records_test_support.h"
#include "tests/unit/support/wait_until.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace portico::records::test {
namespace {

using WalCheckpointer = RecordsTest;

TEST_F(WalCheckpointer, CopiesTheLogIntoTheFileOnceItHasGrown) {
  TSqliteConnection Connection(File(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  PrepareRecordFile(Connection, File());
  Connection.Exec("PRAGMA journal_mode = WAL");
  TRecordWriter Writer(Connection);
  const TWalCheckpointer Checkpointer(Connection, File(), 1);
  // The bytes of the pages in use: a new file's free pages (an index its layout dropped)
  // take the first records without growing it.
  const auto Before = static_cast<std::uintmax_t>((Connection.QueryInt64("PRAGMA page_count") -
                                                   Connection.QueryInt64("PRAGMA freelist_count")) *
                                                  Connection.QueryInt64("PRAGMA page_size"));

  std::vector<TRecordWriter::TShared> Batch;
  for (int Id = 1; Id <= 40; ++Id) {
    TStoredRecord R = CardRead(Id);
    R.Record.assign(2000, 'r');
    Batch.push_back(std::make_shared<const TStoredRecord>(std::move(R)));
  }
  ASSERT_TRUE(Writer.Write(Batch).Written);
  EXPECT_TRUE(portico::test::WaitUntil([&] {
    return std::filesystem::file_size(File()) > Before + 40 * 2000;
  })) << "the records reached the database file with the writer's connection still open";
}

}  // namespace
}  // namespace portico::records::test
