// Records in, rows out: every field of a record comes back from the store as it went in,
// and the file holds it in the columns, with the names and types, that people's own
// queries rely on (docs/RECORDS.md).
#include "records/record_store.h"
#include "tests/unit/records/records_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace portico::records::test {
namespace {

using RecordColumns = RecordsTest;

// Ends a quoted SQL text and its value list, then drops the table. It comes back unchanged only if
// values are bound and not pasted into the statement.
const std::string Hostile = "'); drop table records;--";

// One row of the table: Change edits a complete CardRead record in place, so a case names only the
// fields it is about.
struct TColumnsCase {
  const char* Name;
  std::function<void(TStoredRecord&)> Change;
};

const TColumnsCase Columns_Cases[] = {
    {"a card read with every field set", [](TStoredRecord&) {}},
    {"defaults: empty texts, zeros, no capture",
     [](TStoredRecord& R) {
       const auto Id = R.Id;
       R = TStoredRecord{};
       R.Id = Id;
     }},
    {"UTF-8 beyond ASCII",
     [](TStoredRecord& R) {
       R.Peer_Address = "::1";
       R.Session_Id = "Oturum-ğüşıöç";
       R.User_Params = R"([["kapı","Giriş 🚪"]])";
       R.Notice = "şifre çözülemedi";
       R.Record = R"({"Ad":"Çağrı"})";
       R.Capture_File = "/tmp/kayıt.http";
     }},
    {"quotes, SQL and control characters",
     [](TStoredRecord& R) {
       R.Method = Hostile;
       R.Path = "/a'b\"c\\d";
       R.Session_Id = Hostile;
       R.Card_Id = Hostile;
       R.User_Params = R"([["x","'); drop table records;--"]])";
       R.Notice = "tab\tcr\rlf\nbell\x07";
       R.Reply = "%_\\";
       R.Carried = Hostile;
     }},
    {"the largest values of each field",
     [](TStoredRecord& R) {
       R.Id = std::numeric_limits<std::int64_t>::max();
       R.Peer_Port = 65535;
       R.Status = std::numeric_limits<std::uint32_t>::max();
       R.Undeciphered = std::numeric_limits<std::uint32_t>::max();
       R.Message_Type = std::numeric_limits<std::uint32_t>::max();
       R.Device_Id = std::numeric_limits<std::uint32_t>::max();
       R.Card_Id = "18446744073709551615";
       R.Reader_Num = std::numeric_limits<std::uint32_t>::max();
       R.Log_Event = std::numeric_limits<std::uint32_t>::max();
       R.Capture_Offset = std::numeric_limits<std::int64_t>::max();
     }},
    {"an Id and an offset beyond a double's precision",
     [](TStoredRecord& R) {
       R.Id = 9007199254740993;
       R.Capture_Offset = 9007199254740995;
     }},
    {"a capture offset of 0 is not none", [](TStoredRecord& R) { R.Capture_Offset = 0; }},
};

// The records of the table above, Ids 1, 2, ... unless a case sets its own.
std::vector<TStoredRecord> CaseRecords() {
  std::vector<TStoredRecord> Records;
  for (const auto& C : Columns_Cases) {
    // The size is read before the push, so the first record gets Id 1 and the seventh Id 7. Two
    // cases then replace theirs with large Ids; a new case must not repeat an Id, as it is the
    // table's key.
    Records.push_back(CardRead(static_cast<std::int64_t>(Records.size()) + 1));
    C.Change(Records.back());
  }
  return Records;
}

// Writes the records through a store of its own, which is closed on return, so callers can open
// the file again or query it. Stored is exact only after the Flush. A failed ASSERT leaves this
// function only; the calling test goes on.
void StoreAll(const std::string& File, const std::vector<TStoredRecord>& Records) {
  TRecordStore Store({File});
  for (const auto& R : Records) Store.Add(std::make_shared<const TStoredRecord>(R));
  Store.Flush();
  ASSERT_EQ(Store.Stored(), Records.size());
}

TEST_F(RecordColumns, EveryFieldComesBackAsItWentIn) {
  const auto Records = CaseRecords();
  StoreAll(File(), Records);
  TRecordStore Store({File()});  // opened again: read from the file, not from memory
  for (std::size_t i = 0; i < Records.size(); ++i) {
    SCOPED_TRACE(Columns_Cases[i].Name);
    const auto Got = Store.Get(Records[i].Id);
    ASSERT_TRUE(Got);
    EXPECT_EQ(Fields(*Got), Fields(Records[i]));
  }
  // The cases use 1 to 4, 7 and two very large Ids, so 1000 is free.
  EXPECT_FALSE(Store.Get(1000)) << "no record of that Id";
}

// "typeof(Name), Name" for each column, as a person's query names them.
std::string TypedColumns() {
  std::string Sql;
  for (const char* Name :
       {"Id",           "Time_Received", "Peer_Address", "Peer_Port",    "Method",
        "Path",         "Status",        "Form",         "Block",        "Enciphered",
        "Undeciphered", "Message_Type",  "Device_Id",    "Session_Id",   "Card_Id",
        "Reader_Num",   "Log_Time",      "Log_Event",    "User_Params",  "Notice",
        "Carried",      "Record",        "Reply",        "Capture_File", "Capture_Offset"})
    Sql += std::string(Sql.empty() ? "" : ", ") + "typeof(" + Name + "), " + Name;
  return Sql;
}

std::vector<std::string> TypedValues(const TStoredRecord& R) {
  const auto Integer = [](auto Value) {
    return std::vector<std::string>{"integer", std::to_string(Value)};
  };
  const auto Text = [](const std::string& Value) {
    return std::vector<std::string>{"text", Value};
  };
  std::vector<std::vector<std::string>> Columns = {
      Integer(R.Id),
      Text(R.Time_Received),
      Text(R.Peer_Address),
      Integer(R.Peer_Port),
      Text(R.Method),
      Text(R.Path),
      Integer(R.Status),
      Text(R.Form),
      Text(R.Block),
      Integer(R.Enciphered),
      Integer(R.Undeciphered),
      Integer(R.Message_Type),
      Integer(R.Device_Id),
      Text(R.Session_Id),
      Text(R.Card_Id),
      Integer(R.Reader_Num),
      Text(R.Log_Time),
      Integer(R.Log_Event),
      Text(R.User_Params),
      Text(R.Notice),
      Text(R.Carried),
      Text(R.Record),
      Text(R.Reply),
      Text(R.Capture_File),
      R.Capture_Offset ? Integer(*R.Capture_Offset) : std::vector<std::string>{"null", "NULL"}};
  std::vector<std::string> Flat;
  for (auto& Column : Columns) Flat.insert(Flat.end(), Column.begin(), Column.end());
  return Flat;
}

TEST_F(RecordColumns, TheFileHoldsEachFieldInItsNamedColumnWithItsType) {
  const auto Records = CaseRecords();
  StoreAll(File(), Records);
  for (const auto& R : Records) {
    const auto Rows = RawQuery(
        File(), "SELECT " + TypedColumns() + " FROM records WHERE Id = " + std::to_string(R.Id));
    // Stops here if the row is missing, as Rows[0] below would then be out of range.
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0], TypedValues(R)) << "Id " << R.Id;
  }
  // No row beyond those checked one by one above.
  EXPECT_EQ(RawQuery(File(), "SELECT count(*) FROM records"),
            (TRawRows{{std::to_string(Records.size())}}));
}

// The queries docs/RECORDS.md shows, on the file as the store wrote it.
TEST_F(RecordColumns, QueriesPeopleWriteFindTheRecords) {
  auto Big = CardRead(2);
  Big.Card_Id = "18446744073709551615";
  StoreAll(File(), {CardRead(1), Big});
  // Each query runs on the same two records, 1 and 2, which differ in card number. The range of
  // local times turns 09:10 UTC into the machine's local time and back again, so both records,
  // received at 09:12:30, fall inside it in whatever zone the test runs.
  struct {
    const char* Name;
    const char* Sql;
    TRawRows Expected;
  } Cases[] = {
      {"a card number unquoted: compared as text (the column's affinity)",
       "SELECT Id FROM records WHERE Card_Id = 4411",
       {{"1"}}},
      {"a card number beyond 64-bit integers, quoted",
       "SELECT Id FROM records WHERE Card_Id = '18446744073709551615'",
       {{"2"}}},
      {"the decoded record's JSON",
       "SELECT json_extract(Record, '$.Reader_Num') FROM records "
       "WHERE Id = 1",
       {{"1"}}},
      {"a user parameter's value",
       "SELECT json_extract(User_Params, '$[1][1]') FROM records WHERE Id = 1",
       {{"Main"}}},
      {"the time received as SQLite's date functions read it",
       "SELECT datetime(Time_Received) FROM records WHERE Id = 1",
       {{"2026-12-15 09:12:30"}}},
      // 09:10 and 09:15 UTC as the local times a person would type, whatever the zone.
      {"a range of local times converted to UTC",
       "SELECT count(*) FROM records WHERE Device_Id = 7 AND Time_Received >= "
       "strftime('%Y-%m-%dT%H:%M:%fZ', datetime('2026-12-15 09:10', 'localtime'), 'utc') "
       "AND Time_Received < "
       "strftime('%Y-%m-%dT%H:%M:%fZ', datetime('2026-12-15 09:15', 'localtime'), 'utc')",
       {{"2"}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(RawQuery(File(), C.Sql), C.Expected);
  }
}

// The layout's SQL is written out once and never changes; the field table is what the
// store binds and reads. Each field has its column with the type its value needs, and
// each column its field.
TEST_F(RecordColumns, TheFileHasAColumnOfItsTypeForEachFieldOfTheTable) {
  { TRecordStore Store({File()}); }
  // Built from the field table and compared with what SQLite says of the file, so a field without
  // a column fails, and so does a column without a field.
  TRawRows Expected;
  ForEachRecordField([&](const auto& Field) {
    using T = std::remove_cvref_t<decltype(TStoredRecord{}.*Field.Member)>;
    // Id is the primary key. SQLite reports notnull as 0 for it, because the layout does not
    // declare NOT NULL there.
    const bool Key = Field.Name == "Id";
    const bool Text = std::is_same_v<T, std::string>;
    // An optional field needs a column that takes NULL; apart from the key, every other column
    // must refuse it.
    const bool Optional = std::is_same_v<T, std::optional<std::int64_t>>;
    Expected.push_back({std::string(Field.Name), Text ? "TEXT" : "INTEGER",
                        Key || Optional ? "0" : "1", Key ? "1" : "0"});
  });
  // Rows compare by their first string, the name, and names are unique. That is byte order, the
  // same as SQLite's default ORDER BY, so capitals and underscores sort alike on both sides.
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(RawQuery(File(),
                     "SELECT name, type, \"notnull\", pk FROM pragma_table_info('records') "
                     "ORDER BY name"),
            Expected);
}

}  // namespace
}  // namespace portico::records::test
