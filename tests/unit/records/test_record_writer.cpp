// A batch reaches the file whole or not at all: a full file leaves none of it behind and
// the same batch is written once there is room; a record the file refuses (an Id it holds
// already) is left out without holding back the others.
#include "records/record_schema.h"
#include "records/record_writer.h"
#include "tests/unit/records/records_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace portico::records::test {
namespace {

using TShared = TRecordWriter::TShared;

class RecordWriter : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    Connection =
        std::make_unique<TSqliteConnection>(File(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    PrepareRecordFile(*Connection, File());
    Connection->Exec("PRAGMA journal_mode = WAL");
    Writer = std::make_unique<TRecordWriter>(*Connection);
  }
  void TearDown() override {
    Writer.reset();
    Connection.reset();
    RecordsTest::TearDown();
  }

  // Records From..To, each with a record text of Bytes bytes.
  static std::vector<TShared> Batch(std::int64_t From, std::int64_t To, std::size_t Bytes = 100) {
    std::vector<TShared> Records;
    for (auto Id = From; Id <= To; ++Id) {
      TStoredRecord R = CardRead(Id);
      R.Record.assign(Bytes, 'r');
      Records.push_back(std::make_shared<const TStoredRecord>(std::move(R)));
    }
    return Records;
  }

  TRawRows StoredIds() { return RawQuery(File(), "SELECT group_concat(Id) FROM records"); }

  std::unique_ptr<TSqliteConnection> Connection;
  std::unique_ptr<TRecordWriter> Writer;
};

TEST_F(RecordWriter, AFullFileKeepsNoneOfTheBatchAndTakesItWholeOnceThereIsRoom) {
  ASSERT_TRUE(Writer->Write(Batch(1, 2)).Written);
  // The file may not grow: SQLite's own limit, which it reports as a full disk.
  const auto Pages = Connection->QueryInt64("PRAGMA page_count");
  Connection->Exec("PRAGMA max_page_count = " + std::to_string(Pages));
  const auto Big = Batch(3, 40, 2000);
  const TBatchOutcome Full = Writer->Write(Big);
  EXPECT_FALSE(Full.Written);
  EXPECT_EQ(Full.Failure, "database or disk is full");
  EXPECT_FALSE(Connection->InTransaction());
  EXPECT_EQ(StoredIds(), (TRawRows{{"1,2"}})) << "none of the failed batch";

  Connection->Exec("PRAGMA max_page_count = 1073741823");
  const TBatchOutcome Again = Writer->Write(Big);
  EXPECT_TRUE(Again.Written) << Again.Failure;
  EXPECT_EQ(RawQuery(File(), "SELECT count(*), min(Id), max(Id) FROM records"),
            (TRawRows{{"40", "1", "40"}}));
}

TEST_F(RecordWriter, ARecordTheFileRefusesIsLeftOutAndTheOthersWritten) {
  ASSERT_TRUE(Writer->Write(Batch(2, 2)).Written);
  auto Mixed = Batch(1, 3);  // 2 is in the file already
  const TBatchOutcome Outcome = Writer->Write(Mixed);
  EXPECT_TRUE(Outcome.Written);
  EXPECT_EQ(Outcome.Refused, 1u);
  EXPECT_EQ(Outcome.Refusal, "UNIQUE constraint failed: records.Id");
  EXPECT_EQ(StoredIds(), (TRawRows{{"1,2,3"}}));
}

}  // namespace
}  // namespace portico::records::test
