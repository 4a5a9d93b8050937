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

// Batches of many lengths, each record with texts of its own: a record lost, doubled or
// written with another's texts (a bound text reused too early) shows.
TEST_F(RecordWriter, BatchesOfManyLengthsAreWrittenWholeAndInOrder) {
  std::int64_t Next = 1;
  for (const std::int64_t Length : {1, 15, 16, 17, 31, 32, 33, 50}) {
    SCOPED_TRACE("a batch of " + std::to_string(Length));
    std::vector<TShared> Records;
    for (std::int64_t i = 0; i < Length; ++i) {
      TStoredRecord R = CardRead(Next + i);
      R.Session_Id = "S-" + std::to_string(Next + i);
      R.Reply = std::string(static_cast<std::size_t>(i + 1), 'x');
      Records.push_back(std::make_shared<const TStoredRecord>(std::move(R)));
    }
    const TBatchOutcome Outcome = Writer->Write(Records);
    ASSERT_TRUE(Outcome.Written) << Outcome.Failure;
    EXPECT_EQ(Outcome.Refused, 0u);
    EXPECT_EQ(RawQuery(File(), "SELECT count(*) FROM records WHERE Id >= " + std::to_string(Next) +
                                   " AND Session_Id = 'S-' || Id AND length(Reply) = Id - " +
                                   std::to_string(Next - 1)),
              (TRawRows{{std::to_string(Length)}}));
    Next += Length;
  }
  EXPECT_EQ(RawQuery(File(), "SELECT count(*), max(Id) FROM records"),
            (TRawRows{{std::to_string(Next - 1), std::to_string(Next - 1)}}));
}

TEST_F(RecordWriter, RecordsRefusedAmongManyLeaveOutOnlyThemselves) {
  ASSERT_TRUE(Writer->Write(Batch(5, 5)).Written);
  ASSERT_TRUE(Writer->Write(Batch(20, 20)).Written);
  const TBatchOutcome Outcome = Writer->Write(Batch(1, 34));
  EXPECT_TRUE(Outcome.Written) << Outcome.Failure;
  EXPECT_EQ(Outcome.Refused, 2u);
  EXPECT_EQ(Outcome.Refusal, "UNIQUE constraint failed: records.Id");
  EXPECT_EQ(RawQuery(File(), "SELECT count(*), count(DISTINCT Id), min(Id), max(Id) FROM records"),
            (TRawRows{{"34", "34", "1", "34"}}));
}

}  // namespace
}  // namespace portico::records::test
