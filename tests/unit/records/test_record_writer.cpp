// A batch reaches the file whole or not at all: a full file leaves none of it behind and
// the same batch is written once there is room; a record the file refuses (an Id it holds
// already) is left out without holding back the others.
#include "records/record_columns.h"
#include "records/record_schema.h"
#include "records/record_writer.h"
#include "tests/unit/records/records_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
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

  // Every field of the records stored, in the order of their Ids.
  std::vector<std::vector<std::string>> StoredFields() {
    TSqliteStatement Select = Connection->Prepare("SELECT " + SelectedColumns(TRowColumns::All) +
                                                  " FROM records ORDER BY Id");
    std::vector<std::vector<std::string>> Stored;
    while (Select.Step()) Stored.push_back(Fields(ReadRecord(Select, 1)));
    return Stored;
  }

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

// Records go through the largest statement of several (128, 64, ... 2) that a batch has
// enough left for, the last one alone: batches about those lengths, each record with
// texts of its own, show a record lost, doubled or written with another's texts (a bound
// text reused too early).
TEST_F(RecordWriter, BatchesOfEveryLengthAroundAStatementsAreWrittenWholeAndInOrder) {
  std::int64_t Next = 1;
  for (const std::int64_t Length : {1, 15, 16, 17, 31, 32, 33, 50, 2, 3, 127, 128, 129, 255, 300}) {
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
    std::int64_t Length = 40;           // of the batch, from Id 1
  } Cases[] = {
      {"first of a statement", {1}},
      {"last of a statement", {16}},
      {"one in each of two statements", {5, 20}},
      {"every position in turn", {1, 5, 16, 17, 32, 33}},
      {"the first of the records left one at a time", {33}},
      {"side by side", {7, 8, 9}},
      {"first and last of the largest statement", {1, 128}, 200},
      {"around the largest statement's end", {127, 129, 130}, 200},
      {"in each smaller statement after it", {129, 193, 197, 199}, 200},
      {"the last record, alone", {200}, 200},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Connection->Exec("DELETE FROM records");
    for (const std::int64_t Id : Case.In_File) ASSERT_TRUE(Writer->Write(Batch(Id, Id)).Written);
    const TBatchOutcome Outcome = Writer->Write(Batch(1, Case.Length));
    EXPECT_TRUE(Outcome.Written) << Outcome.Failure;
    EXPECT_EQ(Outcome.Refused, Case.In_File.size());
    EXPECT_EQ(Outcome.Refusal, "UNIQUE constraint failed: records.Id");
    const std::string Length = std::to_string(Case.Length);
    EXPECT_EQ(
        RawQuery(File(), "SELECT count(*), count(DISTINCT Id), min(Id), max(Id) FROM records"),
        (TRawRows{{Length, Length, "1", Length}}));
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

// A row of a statement keeps what it was bound to and a record binds only what differs:
// records alike but for one field, each in turn, at places in a statement of several and
// among those written one at a time, with the same records before and after them, show a
// field that kept its row's earlier value or took another's.
TEST_F(RecordWriter, EachFieldThatDiffersFromTheRecordBeforeItInItsRowIsWritten) {
  const struct {
    const char* Name;
    std::function<void(TStoredRecord&)> Change;
  } Cases[] = {
      {"Time_Received", [](TStoredRecord& R) { R.Time_Received = "2026-12-15T09:12:31.000Z"; }},
      {"Peer_Address", [](TStoredRecord& R) { R.Peer_Address = "::1"; }},
      {"Peer_Port", [](TStoredRecord& R) { R.Peer_Port = 1; }},
      {"Method", [](TStoredRecord& R) { R.Method = "POST"; }},
      {"Path", [](TStoredRecord& R) { R.Path = "/other"; }},
      {"Status", [](TStoredRecord& R) { R.Status = 500; }},
      {"Form", [](TStoredRecord& R) { R.Form = "multipart"; }},
      {"Block", [](TStoredRecord& R) { R.Block = "none"; }},
      {"Enciphered", [](TStoredRecord& R) { R.Enciphered = false; }},
      {"Undeciphered", [](TStoredRecord& R) { R.Undeciphered = 0; }},
      {"Message_Type", [](TStoredRecord& R) { R.Message_Type = 1; }},
      {"Device_Id", [](TStoredRecord& R) { R.Device_Id = 8; }},
      {"Session_Id", [](TStoredRecord& R) { R.Session_Id = "S-43"; }},
      {"Session_Id empty", [](TStoredRecord& R) { R.Session_Id.clear(); }},
      {"Card_Id", [](TStoredRecord& R) { R.Card_Id = "18446744073709551615"; }},
      {"Reader_Num", [](TStoredRecord& R) { R.Reader_Num = -1; }},
      {"Log_Time", [](TStoredRecord& R) { R.Log_Time = "2026-12-15T12:12:30.000"; }},
      {"Log_Event", [](TStoredRecord& R) { R.Log_Event = 18; }},
      {"User_Params", [](TStoredRecord& R) { R.User_Params = "[]"; }},
      {"Notice", [](TStoredRecord& R) { R.Notice.clear(); }},
      {"Carried", [](TStoredRecord& R) { R.Carried = "Session_Id"; }},
      {"Record", [](TStoredRecord& R) { R.Record = R"({"Device_Id":8})"; }},
      {"Record empty", [](TStoredRecord& R) { R.Record.clear(); }},
      {"Reply", [](TStoredRecord& R) { R.Reply = std::string(300, 'y'); }},
      {"Capture_File", [](TStoredRecord& R) { R.Capture_File.clear(); }},
      {"Capture_Offset none", [](TStoredRecord& R) { R.Capture_Offset.reset(); }},
      {"Capture_Offset", [](TStoredRecord& R) { R.Capture_Offset = 0; }},
  };
  // A batch of 163 goes as 128, 32, 2 and 1: the first, a middle and the last row of the
  // first statement, both ends of the next two, and the last record, alone.
  const std::int64_t Length = 163;
  const std::vector<std::int64_t> Changed = {0, 64, 127, 128, 159, 160, 161, 162};
  std::int64_t Next = 1;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Connection->Exec("DELETE FROM records");
    std::vector<std::vector<std::string>> Expected;
    for (const bool Changing : {false, true, false}) {
      std::vector<TShared> Records;
      for (std::int64_t i = 0; i < Length; ++i) {
        TStoredRecord R = CardRead(Next++);
        if (Changing && std::find(Changed.begin(), Changed.end(), i) != Changed.end())
          Case.Change(R);
        Expected.push_back(Fields(R));
        Records.push_back(std::make_shared<const TStoredRecord>(std::move(R)));
      }
      const TBatchOutcome Outcome = Writer->Write(Records);
      ASSERT_TRUE(Outcome.Written) << Outcome.Failure;
      ASSERT_EQ(Outcome.Refused, 0u);
    }
    EXPECT_EQ(StoredFields(), Expected);
  }
}

// A record whose binding fails halfway (a text beyond SQLite's limit, after fields that
// differ from its row's record) leaves its row's parameters neither its own nor the
// record's before: the records bound to that row next are bound whole, the same record
// again is refused for its length again, and those alike the first are written as they are.
TEST_F(RecordWriter, ARowWhoseBindingFailedIsBoundWholeNextTime) {
  Connection->Exec("SELECT 1");
  sqlite3_limit(Connection->Handle(), SQLITE_LIMIT_LENGTH, 5000);
  ASSERT_TRUE(Writer->Write(Batch(1, 16)).Written);
  const auto WithLong = [](std::int64_t From) {
    auto Records = Batch(From, From + 15);
    TStoredRecord Long = *Records[3];
    Long.Device_Id = 99;
    Long.Session_Id = "S-refused";
    Long.Reply.assign(6000, 'x');
    Records[3] = std::make_shared<const TStoredRecord>(std::move(Long));
    return Records;
  };
  for (const std::int64_t From : {17, 33}) {
    SCOPED_TRACE("the long record among " + std::to_string(From) + "..");
    const TBatchOutcome Refused = Writer->Write(WithLong(From));
    ASSERT_TRUE(Refused.Written) << Refused.Failure;
    EXPECT_EQ(Refused.Refused, 1u);
    EXPECT_EQ(Refused.Refusal, "string or blob too big");
  }
  ASSERT_TRUE(Writer->Write(Batch(49, 64)).Written);
  EXPECT_EQ(RawQuery(File(),
                     "SELECT count(*), sum(Device_Id = 7 AND Session_Id = 'S-42' AND "
                     "Reply = 'OK'), sum(Id IN (20, 36)) FROM records"),
            (TRawRows{{"62", "62", "0"}}));
}

}  // namespace
}  // namespace portico::records::test
