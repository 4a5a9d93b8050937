// Stores written by every earlier version of the program open in this one, brought up to
// the current layout with their rows as they were. Each version's file lies in
// tests/data/records/, written by the program of that version with the rows listed here
// for it (DISABLED_WriteTheCurrentVersionsFile writes the current version's).
#include "records/record_schema.h"
#include "records/record_store.h"
#include "tests/unit/records/records_test_support.h"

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

struct TVersionFile {
  std::int64_t Version;
  const char* File;
  std::vector<TStoredRecord> (*Rows)();
};

// One file of each version, oldest first; a new version adds its own here.
const TVersionFile Version_Files[] = {
    {1, "store-v1.db", Version1Rows},
    {2, "store-v2.db", Version2Rows},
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
      // And the upgraded file takes new records.
      Store.Add(std::make_shared<const TStoredRecord>(CardRead(Rows.back().Id + 1)));
      Store.Flush();
      EXPECT_EQ(Store.Stored(), 1u);
    }
    EXPECT_EQ(RawQuery(Path, "PRAGMA user_version"),
              (TRawRows{{std::to_string(Record_Schema_Version)}}));
    EXPECT_EQ(RawQuery(Path, "SELECT count(*) FROM records"),
              (TRawRows{{std::to_string(Rows.size() + 1)}}));
  }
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
    Store.Flush();
  }
  EXPECT_FALSE(std::filesystem::exists(Path.string() + "-wal")) << "the log is folded in";
}

}  // namespace
}  // namespace portico::records::test
