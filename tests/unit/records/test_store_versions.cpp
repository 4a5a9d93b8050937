// Stores written by every earlier version of the program open in this one, brought up to
// the current layout with their rows as they were. Each version's file lies in
// tests/data/records/, written by the program of that version with the rows listed here
// for it (DISABLED_WriteTheCurrentVersionsFile writes the current version's).
#include "records/compact_record.h"
#include "records/record_schema.h"
#include "records/record_store.h"
#include "tests/unit/records/records_test_support.h"
#include "tests/unit/records/state_rows_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace portico::records::test {
namespace {

using StoreVersions = RecordsTest;

const std::filesystem::path Data_Dir = std::filesystem::path(PORTICO_TEST_DATA_DIR) / "records";

// The rows of version 1's file: a card read with every field set, a record of defaults
// (no capture), and texts and numbers at their edges. Never changed once the file exists.
std::vector<TStoredRecord> Version1Rows() {
  using namespace std::string_literals;
  // Field by field, so that a field added later takes its default here (string literals:
  // GCC 12 warns falsely, -Wrestrict, on a short C string assigned).
  TStoredRecord Card_Read;
  Card_Read.Id = 1;
  Card_Read.Time_Received = "2026-12-15T09:12:30.125Z"s;
  Card_Read.Peer_Address = "127.0.0.1"s;
  Card_Read.Peer_Port = 50123;
  Card_Read.Method = "GET"s;
  Card_Read.Path = "/portico"s;
  Card_Read.Status = 200;
  Card_Read.Form = "query"s;
  Card_Read.Block = "b"s;
  Card_Read.Enciphered = true;
  Card_Read.Undeciphered = 2;
  Card_Read.Message_Type = 3;
  Card_Read.Device_Id = 7;
  Card_Read.Session_Id = "S-42"s;
  Card_Read.Card_Id = "4411"s;
  Card_Read.Reader_Num = 1;
  Card_Read.Log_Time = "2026-12-15T12:12:29.000"s;
  Card_Read.Log_Event = 17;
  Card_Read.User_Params = R"([["site","north"],["door","Main"]])"s;
  Card_Read.Notice = "a block deciphered to nothing"s;
  Card_Read.Record = R"({"Device_Id":7,"Card_Id":"4411"})"s;
  Card_Read.Reply = "OK"s;
  Card_Read.Capture_File = "/var/lib/portico/capture.http"s;
  Card_Read.Capture_Offset = 123456;
  TStoredRecord Defaults;
  Defaults.Id = 2;
  auto Edges = Card_Read;
  Edges.Id = 3;
  Edges.Peer_Address = "::1";
  Edges.Peer_Port = 65535;
  Edges.Status = std::numeric_limits<std::uint32_t>::max();
  Edges.Device_Id = std::numeric_limits<std::uint32_t>::max();
  Edges.Session_Id = "Oturum-ğüşıöç'); drop table records;--";
  Edges.Card_Id = "18446744073709551615";
  Edges.Reader_Num = -1;
  Edges.User_Params = R"([["kapı","Giriş 🚪"]])";
  Edges.Notice = "tab\tcr\rlf\nbell\x07";
  Edges.Capture_Offset = 0;
  return {Card_Read, Defaults, Edges};
}

// The rows of version 2's file, which knows which fields each request carried: version 1's
// rows with that column set (empty for the record of defaults, as a request carrying no
// field has it). Never changed once the file exists.
std::vector<TStoredRecord> Version2Rows() {
  auto Rows = Version1Rows();
  Rows[0].Carried = "Session_Id,Message_Type,Device_Id,Card_Id,Reader_Num,Log_Event,Log_Time";
  Rows[2].Carried = "Session_Id,Device_Id,Card_Id,Reader_Num";
  return Rows;
}

// Version 3 keeps the roster's devices and the queue's commands beside the records:
// version 2's records.
std::vector<TStoredRecord> Version3Rows() { return Version2Rows(); }

// And its devices and commands: one of each with every field set, and one at its edges
// (NULLs, the largest numbers, Turkish text). Never changed once the file exists.
TKeptState Version3State() {
  using namespace std::string_literals;
  TKeptState State;
  TDeviceRow Seven;
  Seven.Device = "7"s;
  Seven.First_Seen = "2026-12-15T08:00:00.000Z"s;
  Seven.Last_Seen = "2026-12-15T09:12:30.125Z"s;
  Seven.Peer_Address = "192.168.1.20"s;
  Seven.Peer_Since = "2026-12-15T08:30:00.500Z"s;
  Seven.Requests = R"({"1":120,"3":4})"s;
  Seven.Session_Id = "S-42"s;
  Seven.Undeciphered = 2;
  Seven.Last_Heartbeat = "2026-12-15T09:12:20.000Z"s;
  Seven.Recent_Intervals = "[20,20.5,19.5]"s;
  Seven.Clock_Offset = -1.25;
  TDeviceRow Peer;
  Peer.Device = "peer:::1"s;
  Peer.First_Seen = Peer.Last_Seen = Peer.Peer_Since = "2026-12-15T07:00:00.000Z"s;
  Peer.Peer_Address = "::1"s;
  Peer.Requests = R"({"255":18446744073709551615})"s;
  Peer.Session_Id = "Oturum-ğüşıöç'); drop table devices;--"s;
  Peer.Undeciphered = std::numeric_limits<std::int64_t>::max();
  Peer.Recent_Intervals = "[]"s;
  State.Devices = {Seven, Peer};
  TCommandRow Sent;
  Sent.Id = std::numeric_limits<std::int64_t>::max();
  Sent.Device_Id = 7;
  Sent.Command = "KAPI_AÇ 1"s;
  Sent.Process_Id = 4294967295;
  Sent.Timeout = 86400;
  Sent.Resends = 100;
  Sent.Resends_Left = 99;
  Sent.State = "sent"s;
  Sent.Queued_By = "127.0.0.1"s;
  Sent.Queued = "2026-12-15T09:10:00.000Z"s;
  Sent.Sent = "2026-12-15T09:10:20.000Z"s;
  Sent.Sent_In = 3;
  TCommandRow Completed = Sent;
  Completed.Id = 1;
  Completed.Process_Id.reset();
  Completed.State = "completed"s;
  Completed.Completed = "2026-12-15T09:10:40.000Z"s;
  Completed.Completed_By = 1;
  Completed.Completed_Type = "1"s;
  State.Commands = {Sent, Completed};
  State.Devices_In_File = 2;
  State.Commands_In_File = 2;
  return State;
}

TKeptState NoState() { return {}; }

// Version 4 keeps refused and lost requests beside them: version 3's records, devices and
// commands.
std::vector<TStoredRecord> Version4Rows() { return Version3Rows(); }
TKeptState Version4State() { return Version3State(); }

// And its rejections: a refusal, a lost request, and one at its edges (the largest
// numbers, an escaped reason with Turkish text). Never changed once the file exists.
std::vector<TRejectionRow> Version4Rejections() {
  using namespace std::string_literals;
  TRejectionRow Refused;
  Refused.Id = 1;
  Refused.Time_Received = "2026-12-15T09:13:00.250Z"s;
  Refused.Peer_Address = "127.0.0.1"s;
  Refused.Peer_Port = 40000;
  Refused.Status = 405;
  Refused.Reason = "method PUT not allowed"s;
  TRejectionRow Lost;
  Lost.Id = 2;
  Lost.Time_Received = "2026-12-15T09:14:00.000Z"s;
  Lost.Peer_Address = "::1"s;
  Lost.Peer_Port = 1;
  Lost.Reason = "request not complete within 10 s"s;
  TRejectionRow Edges = Refused;
  Edges.Id = 3;
  Edges.Peer_Port = 65535;
  Edges.Status = 431;
  Edges.Reason = "header Kapı-Adı: \\x1b[31m'); drop table rejections;--"s;
  return {Refused, Lost, Edges};
}

std::vector<TRejectionRow> NoRejections() { return {}; }

// A record's JSON with its groups as given, in the writer's order.
std::string RecordText(const std::string& Groups) {
  return R"({"Method":"GET","User_Params":[["kapı","Giriş"]],"Device_Id":7,"Data":"",)"
         R"("Data_Trailing_Zeros":0)" +
         Groups + R"(,"Screen":{"Model":0,"Width":0,"Height":0},"Carried":["Device_Id"]})";
}
const std::string Default_Zones = ",\"Group_Access_Zones\":" + std::string(DefaultZonesJson());
const std::string Default_Sensors = ",\"Sensors\":" + std::string(DefaultSensorsJson());

// Version 5 keeps the compact record: version 4's rows (records of another shape, kept
// as they are), a card read whose groups are all zero and one whose sensors are not. Never
// changed once the file exists.
std::vector<TStoredRecord> Version5Rows() {
  auto Rows = Version4Rows();
  auto Zero_Groups = Rows[0];
  Zero_Groups.Id = 4;
  Zero_Groups.Enciphered = false;
  Zero_Groups.Undeciphered = 0;
  Zero_Groups.Record = RecordText(Default_Zones + Default_Sensors);
  auto Fire = Zero_Groups;
  Fire.Id = 5;
  std::string Sensors = Default_Sensors;
  Sensors.replace(Sensors.find("\"Fire\":false"), 12, "\"Fire\":true");
  Fire.Record = RecordText(Default_Zones + Sensors);
  Rows.push_back(Zero_Groups);
  Rows.push_back(Fire);
  return Rows;
}
TKeptState Version5State() { return Version4State(); }
std::vector<TRejectionRow> Version5Rejections() { return Version4Rejections(); }

// Version 6 has no index on Time_Received: its rows are version 5's. Never changed once
// the file exists.
std::vector<TStoredRecord> Version6Rows() { return Version5Rows(); }
TKeptState Version6State() { return Version5State(); }
std::vector<TRejectionRow> Version6Rejections() { return Version5Rejections(); }

struct TVersionFile {
  std::int64_t Version;
  const char* File;
  std::vector<TStoredRecord> (*Rows)();
  TKeptState (*State)();  // its devices and commands
  std::vector<TRejectionRow> (*Rejections)();
};

// What a rejection holds, to compare one read back with one written.
std::vector<std::string> RejectionFields(const TRejectionRow& Row) {
  return {std::to_string(Row.Id),
          Row.Time_Received,
          Row.Peer_Address,
          std::to_string(Row.Peer_Port),
          std::to_string(Row.Status),
          std::string(KindName(Row.Kind())),
          Row.Reason};
}

// One file of each version, oldest first; a new version adds its own here.
const TVersionFile Version_Files[] = {
    {1, "store-v1.db", Version1Rows, NoState, NoRejections},
    {2, "store-v2.db", Version2Rows, NoState, NoRejections},
    {3, "store-v3.db", Version3Rows, Version3State, NoRejections},
    {4, "store-v4.db", Version4Rows, Version4State, Version4Rejections},
    {5, "store-v5.db", Version5Rows, Version5State, Version5Rejections},
    {6, "store-v6.db", Version6Rows, Version6State, Version6Rejections},
};

TEST_F(StoreVersions, EachVersionHasItsFile) {
  std::vector<std::int64_t> Versions;
  for (const auto& V : Version_Files) Versions.push_back(V.Version);
  std::vector<std::int64_t> Expected(static_cast<std::size_t>(Record_Schema_Version));
  for (std::size_t i = 0; i < Expected.size(); ++i) Expected[i] = static_cast<std::int64_t>(i) + 1;
  EXPECT_EQ(Versions, Expected) << "a store of every version up to this one, in "
                                << Data_Dir.string();
}

TEST_F(StoreVersions, AStoreOfEachVersionOpensUpgradedWithItsRows) {
  for (const auto& V : Version_Files) {
    SCOPED_TRACE(V.File);
    // A copy: opening writes the layout and the write-ahead log beside the file.
    const std::string Path = File(V.File);
    std::filesystem::copy_file(Data_Dir / V.File, Path);
    ASSERT_EQ(RawQuery(Path, "PRAGMA user_version"), (TRawRows{{std::to_string(V.Version)}}))
        << "the file is of the version it is named for";
    const auto Rows = V.Rows();
    {
      TRecordStore Store({Path});
      EXPECT_EQ(Store.Last_Id(), Rows.back().Id);
      for (const auto& Row : Rows) {
        const auto Got = Store.Get(Row.Id);
        ASSERT_TRUE(Got) << "Id " << Row.Id;
        EXPECT_EQ(Fields(*Got), Fields(Row));
      }
      const TKeptState State = V.State();
      const TKeptState Kept = Store.ReadKept(10, 10);
      EXPECT_EQ(Fields(Kept.Devices), Fields(State.Devices));
      EXPECT_EQ(Fields(Kept.Commands), Fields(State.Commands));
      EXPECT_EQ(Kept.Devices_In_File, State.Devices_In_File);
      EXPECT_EQ(Kept.Commands_In_File, State.Commands_In_File);
      // Its rejections, newest first, and the counts the counters go on from.
      const auto Rejections = V.Rejections();
      TRejectionFilter Every;
      Every.Limit = Max_Page_Records;
      std::vector<std::vector<std::string>> Expected, Got;
      for (auto Row = Rejections.rbegin(); Row != Rejections.rend(); ++Row)
        Expected.push_back(RejectionFields(*Row));
      for (const auto& Row : Store.FindRejections(Every).Rejections)
        Got.push_back(RejectionFields(Row));
      EXPECT_EQ(Got, Expected);
      const TStoreCounts& Counts = Store.Counts_At_Open();
      EXPECT_EQ(Counts.Records, Rows.size());
      EXPECT_EQ(Counts.Undeciphered, 2u) << "the card read and its edges";
      EXPECT_EQ(Counts.Rejected, static_cast<std::uint64_t>(
                                     std::count_if(Rejections.begin(), Rejections.end(),
                                                   [](const auto& R) { return R.Status != 0; })));
      EXPECT_EQ(Counts.Last_Rejection_Id, Rejections.empty() ? 0 : Rejections.back().Id);
      // And the upgraded file takes new records, devices and commands.
      Store.Add(std::make_shared<const TStoredRecord>(CardRead(Rows.back().Id + 1)));
      TStateChanges Changes;
      Changes.Device(DeviceRowSample("peer:10.0.0.1"));
      Changes.Command(CommandRowSample(2));
      Store.Keep(std::move(Changes));
      TRejectionRow Rejection;
      Rejection.Id = Counts.Last_Rejection_Id + 1;
      Rejection.Time_Received = "2027-01-04T12:00:00.123Z";
      Rejection.Status = 400;
      Store.AddRejection(Rejection);
      Store.Flush();
      EXPECT_EQ(Store.Stored(), 1u);
      EXPECT_EQ(Store.Rejections_Stored(), 1u);
      const TKeptState After = Store.ReadKept(10, 10);
      EXPECT_EQ(After.Devices_In_File, State.Devices_In_File + 1);
      EXPECT_EQ(After.Commands_In_File, State.Commands_In_File + 1);
    }
    EXPECT_EQ(RawQuery(Path, "PRAGMA user_version"),
              (TRawRows{{std::to_string(Record_Schema_Version)}}));
    EXPECT_EQ(RawQuery(Path, "SELECT count(*) FROM records"),
              (TRawRows{{std::to_string(Rows.size() + 1)}}));
    EXPECT_EQ(RawQuery(Path, "SELECT count(*) FROM rejections"),
              (TRawRows{{std::to_string(V.Rejections().size() + 1)}}));
    // The indexes of a new file, whatever the file had: an index left behind costs the
    // writer as much as one it needs.
    EXPECT_EQ(RawQuery(Path,
                       "SELECT group_concat(name, ' ') FROM (SELECT name FROM "
                       "sqlite_schema WHERE tbl_name = 'records' AND type = 'index' "
                       "ORDER BY name)"),
              (TRawRows{{"records_Card_Id records_Device_Id records_Session_Id"}}));
  }
}

TEST_F(StoreVersions, AVersion4StoreKeepsItsRecordsWholeAndStoresNewOnesCompact) {
  const std::string Path = File("store-v4.db");
  std::filesystem::copy_file(Data_Dir / "store-v4.db", Path);
  // A row of the old file whose record lacks the groups: an old row is never filled in.
  const std::string Old_Record = RecordText("");
  RawQuery(Path,
           "INSERT INTO records SELECT 4, Time_Received, Peer_Address, Peer_Port, Method, "
           "Path, Status, Form, Block, Enciphered, Undeciphered, Message_Type, Device_Id, "
           "Session_Id, Card_Id, Reader_Num, Log_Time, Log_Event, User_Params, Notice, '" +
               Old_Record +
               "', Reply, Capture_File, Capture_Offset, Carried FROM records WHERE Id = 1");
  const std::string Whole = RecordText(Default_Zones + Default_Sensors);
  {
    TRecordStore Store({Path});
    EXPECT_EQ(RawQuery(Path, "SELECT First_Id FROM compact_records"), (TRawRows{{"5"}}));
    TStoredRecord New = CardRead(5);
    New.Record = Whole;
    Store.Add(std::make_shared<const TStoredRecord>(New));
    Store.Flush();
    const auto Old = Store.Get(4);
    ASSERT_TRUE(Old);
    EXPECT_EQ(Old->Record, Old_Record);
    const auto Got = Store.Get(5);
    ASSERT_TRUE(Got);
    EXPECT_EQ(Fields(*Got), Fields(New));
    TRecordFilter Every;
    Every.Limit = 10;
    const TWholePage Page = Store.FindWhole(Every);
    ASSERT_EQ(Page.Records.size(), 5u);
    EXPECT_EQ(Page.Records[0].Record, Whole) << "a page of whole records gives it whole too";
    EXPECT_EQ(Page.Records[1].Record, Old_Record);
  }
  EXPECT_EQ(RawQuery(Path, "SELECT Record FROM records WHERE Id = 5"), (TRawRows{{RecordText("")}}))
      << "the file holds it compact";
  EXPECT_EQ(RawQuery(Path, "SELECT json_extract(Record, '$.Device_Id') FROM records WHERE Id = 5"),
            (TRawRows{{"7"}}));
}

// Run by hand when a version is added, to write its file from the rows listed above:
//   portico_records_tests --gtest_also_run_disabled_tests
//       --gtest_filter=StoreVersions.DISABLED_WriteTheCurrentVersionsFile
TEST_F(StoreVersions, DISABLED_WriteTheCurrentVersionsFile) {
  const auto Current =
      std::find_if(std::begin(Version_Files), std::end(Version_Files),
                   [](const TVersionFile& V) { return V.Version == Record_Schema_Version; });
  ASSERT_NE(Current, std::end(Version_Files)) << "list this version's file and rows first";
  const auto Path = Data_Dir / Current->File;
  std::filesystem::create_directories(Data_Dir);
  std::filesystem::remove(Path);
  {
    TRecordStore Store({Path.string()});
    for (const auto& Row : Current->Rows()) Store.Add(std::make_shared<const TStoredRecord>(Row));
    const TKeptState State = Current->State();
    TStateChanges Changes;
    for (const auto& Device : State.Devices) Changes.Device(Device);
    for (const auto& Command : State.Commands) Changes.Command(Command);
    Store.Keep(std::move(Changes));
    for (const auto& Rejection : Current->Rejections()) Store.AddRejection(Rejection);
    Store.Flush();
  }
  EXPECT_FALSE(std::filesystem::exists(Path.string() + "-wal")) << "the log is folded in";
}

}  // namespace
}  // namespace portico::records::test
