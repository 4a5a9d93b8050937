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

// Records go sixteen to a statement while a batch has that many left, the rest one at a
// time: batches about that length, each record with texts of its own, show a record lost,
// doubled or written with another's texts (a bound text reused too early).
TEST_F(RecordWriter, BatchesOfEveryLengthAroundAStatementsAreWrittenWholeAndInOrder) {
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

// A record refused within a statement of several leaves those before it in and those
// after it to the next statement: wherever it stands, only it is left out.
TEST_F(RecordWriter, RecordsRefusedAnywhereAmongManyLeaveOutOnlyThemselves) {
  const struct {
    const char* Name;
    std::vector<std::int64_t> In_File;  // Ids the file holds already, refused in the batch
  } Cases[] = {
      {"first of a statement", {1}},
      {"last of a statement", {16}},
      {"one in each of two statements", {5, 20}},
      {"every position in turn", {1, 5, 16, 17, 32, 33}},
      {"the first of the records left one at a time", {33}},
      {"side by side", {7, 8, 9}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Connection->Exec("DELETE FROM records");
    for (const std::int64_t Id : Case.In_File) ASSERT_TRUE(Writer->Write(Batch(Id, Id)).Written);
    const TBatchOutcome Outcome = Writer->Write(Batch(1, 40));
    EXPECT_TRUE(Outcome.Written) << Outcome.Failure;
    EXPECT_EQ(Outcome.Refused, Case.In_File.size());
    EXPECT_EQ(Outcome.Refusal, "UNIQUE constraint failed: records.Id");
    EXPECT_EQ(
        RawQuery(File(), "SELECT count(*), count(DISTINCT Id), min(Id), max(Id) FROM records"),
        (TRawRows{{"40", "40", "1", "40"}}));
  }
}

TEST_F(RecordWriter, ATextBeyondSqlitesLimitLeavesOutOnlyItsRecord) {
  Connection->Exec("SELECT 1");
  sqlite3_limit(Connection->Handle(), SQLITE_LIMIT_LENGTH, 5000);
  auto Records = Batch(1, 20);
  TStoredRecord Long = *Records[3];
  Long.Reply.assign(6000, 'x');
  Records[3] = std::make_shared<const TStoredRecord>(std::move(Long));
  const TBatchOutcome Outcome = Writer->Write(Records);
  EXPECT_TRUE(Outcome.Written) << Outcome.Failure;
  EXPECT_EQ(Outcome.Refused, 1u);
  EXPECT_EQ(RawQuery(File(), "SELECT count(*), sum(Id = 4) FROM records"), (TRawRows{{"19", "0"}}));
}

}  // namespace
}  // namespace portico::records::test
