// Devices and commands as the store's rows and back: every field comes back as it was (to
// the millisecond), the heartbeat interval is the median of the intervals kept, and a row
// this program would not have written (a hand-edited file) is refused, not guessed at.
#include "app/record_keeping/state_rows_of.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace portico::app {
namespace {

using namespace std::chrono;
// String literals: GCC 12 warns falsely (-Wrestrict) on a short C string assigned.
using namespace std::string_literals;
using S = commands::TCommandState;

// The 123 ms make a round trip that drops the fraction fail. Nothing finer is set, because the
// rows keep times to the millisecond and would not give microseconds back.
const system_clock::time_point T0 = sys_days{January / 4 / 2027} + 9h + 123ms;
system_clock::time_point At(int Seconds) { return T0 + seconds(Seconds); }
// The state test reads the device 1, 22 and 33 s after it was last seen, all below 60 s, so Late
// and Offline there come from the device's own interval and not from these limits.
const devices::TStateLimits Limits{60s, 180s};

// State is left at its default, which the round trip has to find again when the row is read at
// At(101).
devices::TDeviceView Seven() {
  devices::TDeviceView View;
  View.Key = devices::TDeviceKey::Of(7, "");
  View.First_Seen = At(0);
  View.Last_Seen = At(100);
  View.Peer_Address = "192.168.1.20"s;
  View.Peer_Since = At(50);
  // The ends of both ranges: 255 is the largest type that reads back, and the count is the largest
  // 64-bit unsigned number, which a detour through a double or a signed integer would change.
  View.Requests = {{1, 5}, {3, 2}, {10, 1}, {255, std::numeric_limits<std::uint64_t>::max()}};
  View.Session_Id = "S-42"s;
  View.Undeciphered = 3;
  View.Last_Heartbeat = At(90);
  View.Recent_Intervals = {20.0, 20.5, 0.1, 1e-3};
  // Has to be the median of the four intervals above, since reading computes it from them: sorted
  // they are 0.001, 0.1, 20.0 and 20.5, and the middle two give (0.1 + 20.0) / 2 = 10.05.
  View.Heartbeat_Interval = 10.05;
  View.Clock_Offset = -1.25;
  return View;
}

// Every field of a view as text, so that a failure names the field.
std::vector<std::string> Fields(const devices::TDeviceView& V) {
  // Times are compared as raw clock ticks, so exactly, but std::to_string gives a double only six
  // decimals. Intervals that differ further down look equal here, which is why the round trip test
  // also compares them directly. A field added to the view has to be added here too, or a
  // difference in it goes unnoticed.
  std::vector<std::string> All = {
      "Key=" + V.Key.Text(),
      "State=" + std::string(devices::StateName(V.State)),
      "First_Seen=" + std::to_string(V.First_Seen.time_since_epoch().count()),
      "Last_Seen=" + std::to_string(V.Last_Seen.time_since_epoch().count()),
      "Peer_Address=" + V.Peer_Address,
      "Peer_Since=" + std::to_string(V.Peer_Since.time_since_epoch().count()),
      "Session_Id=" + V.Session_Id,
      "Undeciphered=" + std::to_string(V.Undeciphered),
      "Last_Heartbeat=" + (V.Last_Heartbeat
                               ? std::to_string(V.Last_Heartbeat->time_since_epoch().count())
                               : "none"),
      "Heartbeat_Interval=" +
          (V.Heartbeat_Interval ? std::to_string(*V.Heartbeat_Interval) : "none"),
      "Clock_Offset=" + (V.Clock_Offset ? std::to_string(*V.Clock_Offset) : "none")};
  for (const auto& [Type, Count] : V.Requests)
    All.push_back("Requests." + std::to_string(Type) + "=" + std::to_string(Count));
  for (const double I : V.Recent_Intervals) All.push_back("Interval=" + std::to_string(I));
  return All;
}

TEST(StateRowsOf, ADeviceComesBackAsItWas) {
  const struct {
    const char* Name;
    std::function<void(devices::TDeviceView&)> Change;
  } Cases[] = {
      {"every field set", [](devices::TDeviceView&) {}},
      {"no heartbeat nor clock yet",
       [](devices::TDeviceView& V) {
         // The interval goes together with the list it is computed from: with no intervals kept
         // there is no median, and it has to come back as none.
         V.Last_Heartbeat.reset();
         V.Recent_Intervals.clear();
         V.Heartbeat_Interval.reset();
         V.Clock_Offset.reset();
         V.Requests = {{2, 1}};
       }},
      {"known by its address, Turkish text",
       [](devices::TDeviceView& V) {
         // With a Device_Id of 0 the address is the key, so the row's key text must lead back to
         // an address, zone included, and not to a number.
         V.Key = devices::TDeviceKey::Of(0, "fe80::1%eth0");
         V.Peer_Address = "fe80::1%eth0"s;
         V.Session_Id = "Oturum-ğüşıöçĞÜŞİÖÇ\"'); drop table devices;--";
       }},
      {"the largest Device_Id, every interval kept",
       [](devices::TDeviceView& V) {
         V.Key = devices::TDeviceKey::Of(4294967295, "");
         // One odd value does not move the median: sorted, the list is about 0.3 and then nothing
         // but 30.0, so both middle values are 30.0.
         V.Recent_Intervals.assign(devices::Heartbeat_Intervals_Kept, 30.0);
         V.Recent_Intervals.back() = 0.1 + 0.2;  // no short decimal: exactly as it was
         V.Heartbeat_Interval = 30.0;
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    devices::TDeviceView View = Seven();
    C.Change(View);
    // One second after Last_Seen, so the state worked out on reading is Online. A much later time
    // would give another state and fail the comparison though the row was right.
    const auto Back = DeviceViewOf(DeviceRowOf(View), At(101), Limits);
    ASSERT_TRUE(Back);
    EXPECT_EQ(Fields(*Back), Fields(View));
    EXPECT_EQ(Back->Recent_Intervals, View.Recent_Intervals) << "bit for bit";
  }
}

// The state is worked out from the time of reading. Last_Seen is At(100) and the interval 10.05 s,
// so Late begins around 20.1 s of silence and Offline around 30.15 s: 1 s is Online, 22 s Late and
// 33 s Offline.
TEST(StateRowsOf, ARestoredDeviceIsInTheStateItIsInNow) {
  const struct {
    int Now;
    devices::TDeviceState State;
  } Cases[] = {{101, devices::TDeviceState::Online},
               {100 + 2 * 11, devices::TDeviceState::Late},  // twice its interval of 10.05 s
               {100 + 3 * 11, devices::TDeviceState::Offline}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Now);
    EXPECT_EQ(DeviceViewOf(DeviceRowOf(Seven()), At(C.Now), Limits)->State, C.State);
  }
}

// Each case spoils one field of a row that otherwise reads. The first case changes nothing and
// must be read, which shows that the refusals come from the change and not from the row they start
// with.
TEST(StateRowsOf, ARowThisProgramWouldNotWriteIsNoDevice) {
  const struct {
    const char* Name;
    std::function<void(records::TDeviceRow&)> Change;
    bool Read;
  } Cases[] = {
      {"as written", [](records::TDeviceRow&) {}, true},
      {"a key with a leading zero", [](records::TDeviceRow& R) { R.Device = "07"s; }, false},
      {"a key of nothing", [](records::TDeviceRow& R) { R.Device = ""s; }, false},
      {"a time without its zone",
       [](records::TDeviceRow& R) { R.Last_Seen = "2027-01-04T09:00:00.000"s; }, false},
      {"a heartbeat time that does not read",
       [](records::TDeviceRow& R) { R.Last_Heartbeat = "yesterday"s; }, false},
      {"requests not JSON", [](records::TDeviceRow& R) { R.Requests = "{"s; }, false},
      {"a type beyond 255", [](records::TDeviceRow& R) { R.Requests = R"({"256":1})"s; }, false},
      {"a negative count", [](records::TDeviceRow& R) { R.Requests = R"({"1":-1})"s; }, false},
      {"a type that is not a number", [](records::TDeviceRow& R) { R.Requests = R"({"x":1})"s; },
       false},
      {"intervals not an array", [](records::TDeviceRow& R) { R.Recent_Intervals = "20"s; }, false},
      {"an interval that is text",
       [](records::TDeviceRow& R) { R.Recent_Intervals = R"(["20"])"s; }, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    records::TDeviceRow Row = DeviceRowOf(Seven());
    C.Change(Row);
    EXPECT_EQ(DeviceViewOf(Row, At(101), Limits).has_value(), C.Read);
  }
}

TEST(StateRowsOf, MoreIntervalsThanKeptKeepTheLastOnesAndALongSessionIsCut) {
  records::TDeviceRow Row = DeviceRowOf(Seven());
  // 22 intervals where 20 are kept: 1 and 2 are dropped from the front, as the newest stand last.
  Row.Recent_Intervals = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22]";
  Row.Session_Id = std::string(100000, 's');
  const auto View = DeviceViewOf(Row, At(101), Limits);
  ASSERT_TRUE(View);
  ASSERT_EQ(View->Recent_Intervals.size(), devices::Heartbeat_Intervals_Kept);
  EXPECT_EQ(View->Recent_Intervals.front(), 3.0);
  // The median of the 20 kept, 3 to 22, is (12 + 13) / 2 = 12.5. Taken before the cut, over 1 to
  // 22, it would be 11.5.
  EXPECT_EQ(View->Heartbeat_Interval, 12.5);
  EXPECT_EQ(View->Session_Id.size(), devices::Max_Session_Id_Bytes);
}

// A command sent once, with one of two resends left, and then completed. Cancelled and Expired
// stay unset, and the cases below set them where they need them.
commands::TCommandView Command() {
  commands::TCommandView View;
  View.Id = 12;
  View.Device_Id = 7;
  View.Command = "KAPI_AÇ 1"s;
  View.Process_Id = 99;
  View.Timeout = 300;
  View.Resends = 2;
  View.Resends_Left = 1;
  View.State = S::csCompleted;
  View.Queued_By = "127.0.0.1"s;
  View.Queued = At(0);
  View.Sent = At(10);
  View.Sent_In = 41;
  View.Completed = At(20);
  View.Completed_By = 42;
  View.Completed_Type = "User_Inserted"s;
  return View;
}

TEST(StateRowsOf, ACommandComesBackAsItWas) {
  const struct {
    const char* Name;
    std::function<void(commands::TCommandView&)> Change;
  } Cases[] = {
      {"completed, every step", [](commands::TCommandView&) {}},
      {"queued, untagged, nothing reached",
       [](commands::TCommandView& V) {
         // Each optional field is emptied, so each has to pass through the row as a missing value
         // and not as 0 or an empty text.
         V.State = S::csQueued;
         V.Process_Id.reset();
         V.Sent.reset();
         V.Sent_In.reset();
         V.Completed.reset();
         V.Completed_By.reset();
         V.Completed_Type.reset();
       }},
      {"cancelled",
       [](commands::TCommandView& V) {
         // Sent and Completed stay set from Command(), so the reading is not expected to check a
         // state against the times beside it.
         V.State = S::csCancelled;
         V.Cancelled = At(30);
       }},
      {"expired",
       [](commands::TCommandView& V) {
         V.State = S::csExpired;
         V.Expired = At(40);
       }},
      {"the largest numbers",
       [](commands::TCommandView& V) {
         // The row's Id is signed, so this is the largest that fits. One more would turn negative,
         // and negative Ids are refused on reading.
         V.Id = std::numeric_limits<std::int64_t>::max();
         V.Device_Id = std::numeric_limits<std::uint32_t>::max();
         V.Process_Id = V.Device_Id;
         V.Sent_In = V.Completed_By = std::numeric_limits<std::int64_t>::max();
         V.State = S::csFailed;
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    commands::TCommandView View = Command();
    C.Change(View);
    const auto Back = CommandViewOf(CommandRowOf(View));
    ASSERT_TRUE(Back);
    // The rows compare column by column (every field of the view is one).
    EXPECT_EQ(CommandRowOf(*Back), CommandRowOf(View));
    // Compared on the views as well: a field that CommandRowOf left out would be missing from both
    // rows above, and they would still be equal.
    EXPECT_EQ(Back->State, View.State);
    EXPECT_EQ(Back->Sent, View.Sent);
    EXPECT_EQ(Back->Queued, View.Queued);
  }
}

// One spoiled field per case again. State names match by exact case, so "Queued" is unknown.
// 4294967296 is one above the largest 32-bit number and would become 0 if merely truncated. An
// empty Sent is a time that does not read, unlike a missing one, which means not sent.
TEST(StateRowsOf, ARowThisProgramWouldNotWriteIsNoCommand) {
  const struct {
    const char* Name;
    std::function<void(records::TCommandRow&)> Change;
  } Cases[] = {
      {"a state it does not name", [](records::TCommandRow& R) { R.State = "Queued"s; }},
      {"an Id of 0", [](records::TCommandRow& R) { R.Id = 0; }},
      {"a negative Id", [](records::TCommandRow& R) { R.Id = -1; }},
      {"a Device_Id beyond 32 bits", [](records::TCommandRow& R) { R.Device_Id = 4294967296; }},
      {"a negative Process_Id", [](records::TCommandRow& R) { R.Process_Id = -1; }},
      {"a queued time that does not read", [](records::TCommandRow& R) { R.Queued = "now"s; }},
      {"a sent time that does not read", [](records::TCommandRow& R) { R.Sent = ""s; }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A fresh row for each case, so that one case's change cannot cause the next one's refusal.
    records::TCommandRow Row = CommandRowOf(Command());
    C.Change(Row);
    EXPECT_FALSE(CommandViewOf(Row));
  }
}

}  // namespace
}  // namespace portico::app
