// The devices and commands tables: every field of a row goes into the file and comes back
// as it went in (edge values, NULLs, Turkish text, SQL in a text), the tables' columns are
// the rows' own, a forgotten device's row is deleted, and what is read back at an opening
// is bounded, the newest first, with the count of what the file holds.
#include "records/record_store.h"
#include "records/state_tables.h"
#include "tests/unit/records/records_test_support.h"
#include "tests/unit/records/state_rows_sample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace portico::records::test {
namespace {

using namespace std::chrono_literals;

// With a batch interval of a day, no timed write falls within a test. A test that reads the file
// therefore has to call Flush or let the store be destroyed first.
class StateTables : public RecordsTest {
 protected:
  TRecordStoreOptions Options() const {
    TRecordStoreOptions Options;
    Options.Path = File();
    Options.Batch_Interval = std::chrono::hours(24);  // written on Flush only
    return Options;
  }
};

// SQLite's INTEGER is a signed 64-bit number, so this is the largest value a column can hold as an
// integer.
constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max();

// Each case edits the sample rows in place, so a case names only the fields it is about and an
// empty function leaves the sample as it is.
struct TRowsCase {
  const char* Name;
  std::function<void(TDeviceRow&)> Device;
  std::function<void(TCommandRow&)> Command;
};

const TRowsCase Rows_Cases[] = {
    {"every field set", [](TDeviceRow&) {}, [](TCommandRow&) {}},
    {"every field that may be NULL is",
     [](TDeviceRow& D) {
       // An optional without a value has to become NULL in the file and come back without a value,
       // not as 0 or an empty text.
       D.Last_Heartbeat.reset();
       D.Clock_Offset.reset();
     },
     [](TCommandRow& C) {
       C.Process_Id.reset();
       C.Sent.reset();
       C.Sent_In.reset();
       C.Completed.reset();
       C.Completed_By.reset();
       C.Completed_Type.reset();
       C.Cancelled.reset();
       C.Expired.reset();
     }},
    {"the largest values",
     [](TDeviceRow& D) {
       D.Device = "4294967295";
       D.Undeciphered = Largest;
       D.Clock_Offset = 1e300;
     },
     [](TCommandRow& C) {
       C.Id = Largest;
       // The largest unsigned 32-bit number: bound or read as a signed 32-bit integer it would
       // come back as -1.
       C.Device_Id = 4294967295;
       C.Process_Id = 4294967295;
       C.Timeout = 86400;
       C.Sent_In = Largest;
       C.Completed_By = Largest;
     }},
    {"zeros and empty texts",
     [](TDeviceRow& D) {
       D.Session_Id.clear();
       D.Undeciphered = 0;
       D.Requests = "{}";
       D.Recent_Intervals = "[]";
       // Zero is a value here, unlike the reset offset of the NULL case; the two must not be
       // confused on the way back.
       D.Clock_Offset = 0.0;
     },
     [](TCommandRow& C) {
       C.Process_Id = 0;
       C.Resends = C.Resends_Left = 0;
       C.Queued_By.clear();
       // An optional that holds an empty text, which has to stay distinct from the NULL that a
       // reset Completed_Type gives.
       C.Completed_Type = "";
       C.Sent_In = 0;
     }},
    {"Turkish text, SQL and control characters",
     [](TDeviceRow& D) {
       D.Device = "peer:fe80::1%eth0";
       // The quote and bracket would end a literal if the text were pasted into the statement. It
       // comes back unchanged only if it is passed as a value.
       D.Session_Id = "Oturum-ğüşıöçĞÜŞİÖÇ'); drop table devices;--";
       D.Peer_Address = "fe80::1%eth0";
     },
     [](TCommandRow& C) {
       C.Command = "KAPI_AÇ ığüşöç İĞÜŞÖÇ \"'); drop table commands;--";
       C.Queued_By = "tab\tcr\rlf\nbell\x07";
       C.Completed_Type = "Giriş 🚪";
     }},
};

TEST_F(StateTables, EveryFieldComesBackAsItWentIn) {
  for (const auto& C : Rows_Cases) {
    SCOPED_TRACE(C.Name);
    // Every case starts with no reports and an empty directory, so its row is the only one in the
    // file. The previous case's stores are already destroyed here, so none has the file open.
    ForgetReports();
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    TDeviceRow Device = DeviceRowSample();
    C.Device(Device);
    TCommandRow Command = CommandRowSample();
    C.Command(Command);
    {
      TRecordStore Store(Options(), Keep());
      TStateChanges Changes;
      Changes.Device(Device);
      Changes.Command(Command);
      Store.Keep(std::move(Changes));
      Store.Flush();
      const TKeptState Kept = Store.ReadKept(10, 10);
      // These two stop the test on a wrong count, since the lines below index the first element.
      ASSERT_EQ(Kept.Devices.size(), 1u);
      ASSERT_EQ(Kept.Commands.size(), 1u);
      EXPECT_EQ(Fields(Kept.Devices[0]), Fields(Device));
      EXPECT_EQ(Fields(Kept.Commands[0]), Fields(Command));
    }
    EXPECT_TRUE(Reports().empty());
    // And a store opened again on the file finds them there.
    TRecordStore Again(Options());
    // The first store is gone by now, so these rows can come only from the file. Comparing whole
    // vectors checks the number of rows as well as their fields.
    const TKeptState Kept = Again.ReadKept(10, 10);
    EXPECT_EQ(Fields(Kept.Devices), Fields(std::vector{Device}));
    EXPECT_EQ(Fields(Kept.Commands), Fields(std::vector{Command}));
  }
}

// The NULLs are NULLs and the numbers numbers in the file itself, for whoever asks it
// with the sqlite3 shell.
TEST_F(StateTables, TheFileHoldsTypedColumns) {
  {
    // There is no Flush in this block: the rows reach the file because the store writes what is
    // waiting when it is destroyed, at the closing brace before the queries.
    TRecordStore Store(Options());
    TStateChanges Changes;
    TDeviceRow Device = DeviceRowSample();
    Device.Last_Heartbeat.reset();
    Changes.Device(Device);
    TCommandRow Command = CommandRowSample(5);
    Command.Process_Id.reset();
    Command.Completed_By.reset();
    Changes.Command(Command);
    Store.Keep(std::move(Changes));
  }
  // The offset of -1.25 is exact in binary, so its text has no rounding in it. json_extract also
  // shows that Requests is stored as JSON that SQLite can look into.
  EXPECT_EQ(RawQuery(File(),
                     "SELECT Device, typeof(Undeciphered), typeof(Last_Heartbeat), "
                     "typeof(Clock_Offset), Clock_Offset, json_extract(Requests, '$.1') "
                     "FROM devices"),
            (TRawRows{{"7", "integer", "null", "real", "-1.25", "120"}}));
  EXPECT_EQ(RawQuery(File(),
                     "SELECT Id, typeof(Device_Id), typeof(Process_Id), Sent_In, "
                     "typeof(Completed_By), State FROM commands"),
            (TRawRows{{"5", "integer", "null", "41", "null", "sent"}}));
}

// The tables' columns, in the file, are the rows' columns in their order: a column added
// to a row without its migration (or the other way round) fails here.
TEST_F(StateTables, TheTablesHaveTheRowsColumns) {
  { TRecordStore Store(Options()); }
  // Joins the column names with a bare comma, the separator group_concat uses by default, so the
  // two texts can be compared directly. The comma is left out only while the text is still empty.
  const auto Names = [](const auto& Table) {
    std::string All;
    std::apply(
        [&](const auto&... Column) {
          ((All += (All.empty() ? "" : ",") + std::string(Column.Name)), ...);
        },
        Table);
    return All;
  };
  EXPECT_EQ(RawQuery(File(), "SELECT group_concat(name) FROM pragma_table_info('devices')"),
            (TRawRows{{Names(Device_Columns)}}));
  EXPECT_EQ(RawQuery(File(), "SELECT group_concat(name) FROM pragma_table_info('commands')"),
            (TRawRows{{Names(Command_Columns)}}));
}

TEST_F(StateTables, AForgottenDeviceIsDeletedAndAChangedOneReplaced) {
  TRecordStore Store(Options());
  TStateChanges First;
  First.Device(DeviceRowSample("7"));
  First.Device(DeviceRowSample("8"));
  First.Command(CommandRowSample(1));
  Store.Keep(std::move(First));
  // Puts the first batch in the file before the second is made. Without it the changes could be
  // merged in memory, and neither the delete nor the replacement would meet an existing row.
  Store.Flush();
  TStateChanges Second;
  Second.ForgetDevice("7");
  Second.ForgetDevice("9");  // never written: nothing to delete
  TDeviceRow Eight = DeviceRowSample("8");
  Eight.Session_Id = "S-43";
  Second.Device(Eight);
  TCommandRow One = CommandRowSample(1);
  One.State = "completed";
  // The count goes up with the state, since a command's row with more changes is the one that
  // wins.
  One.Changes = 5;
  Second.Command(One);
  Store.Keep(std::move(Second));
  Store.Flush();
  EXPECT_EQ(RawQuery(File(), "SELECT Device, Session_Id FROM devices"), (TRawRows{{"8", "S-43"}}));
  EXPECT_EQ(RawQuery(File(), "SELECT Id, State FROM commands"), (TRawRows{{"1", "completed"}}));
}

TEST_F(StateTables, WhatIsReadBackIsBoundedTheNewestFirst) {
  TRecordStore Store(Options());
  TStateChanges Changes;
  for (int i = 0; i < 5; ++i) {
    TDeviceRow Device = DeviceRowSample(std::to_string(i + 1));
    // Gives device "1" second 00 and device "5" second 04, so the newest first is 5, 4, 3, 2, 1.
    // The single digit keeps the time well formed only while i is below 10.
    Device.Last_Seen = "2026-12-15T09:00:0" + std::to_string(i) + ".000Z";
    Changes.Device(Device);
    Changes.Command(CommandRowSample(100 + i));
  }
  Store.Keep(std::move(Changes));
  Store.Flush();
  struct {
    const char* Name;
    std::size_t Max_Devices, Max_Commands;
    std::vector<std::string> Devices;
    std::vector<std::int64_t> Commands;
  } const Cases[] = {
      {"all", 10, 10, {"5", "4", "3", "2", "1"}, {104, 103, 102, 101, 100}},
      {"fewer", 2, 3, {"5", "4"}, {104, 103, 102}},
      {"none", 0, 0, {}, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each table has its own bound: with 2 and 3, devices 5 and 4 come back, and commands 104, 103
    // and 102.
    const TKeptState Kept = Store.ReadKept(C.Max_Devices, C.Max_Commands);
    std::vector<std::string> Devices;
    for (const auto& D : Kept.Devices) Devices.push_back(D.Device);
    std::vector<std::int64_t> Commands;
    for (const auto& Command : Kept.Commands) Commands.push_back(Command.Id);
    EXPECT_EQ(Devices, C.Devices);
    EXPECT_EQ(Commands, C.Commands);
    // The counts tell what the file holds, not what was returned, so they stay 5 even when both
    // bounds are 0 and no row is read back.
    EXPECT_EQ(Kept.Devices_In_File, 5);
    EXPECT_EQ(Kept.Commands_In_File, 5);
  }
}

}  // namespace
}  // namespace portico::records::test
