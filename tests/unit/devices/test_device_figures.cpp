/*
 * Checks the figures a device's view is built from, by feeding hand-made observations into
 * AddObservation and reading the view's fields afterwards. Times are seconds after one fixed
 * instant, so no result depends on the real clock. StateAt is then asked about views built the
 * same way, while Median and DeviceEventText are called directly with tables of inputs and
 * results. A view gathers state from call to call, so the order of the AddObservation calls within
 * a test is part of what it checks.
 */
#include "devices/device_figures.h"
#include "tests/unit/devices/log_time_of.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace portico::devices {
namespace {

using namespace std::chrono;

TEST(DeviceFigures, MedianOfTheIntervals) {
  struct {
    const char* name;
    std::vector<double> values;
    // Empty means that there is no median, which is not the same as a median of 0.
    std::optional<double> median;
  } cases[] = {
      {"none", {}, std::nullopt},
      {"one", {20}, 20},
      {"odd count, unsorted", {30, 10, 20}, 20},
      {"even count: the mean of the middle two", {10, 40, 20, 30}, 25},
      {"one outlier does not move it", {20, 20, 20, 20, 900}, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Median(c.values), c.median);
  }
}

const system_clock::time_point T0 = sys_days{January / 4 / 2027} + 9h;

// An observation received At seconds after T0. Fractions count: 0.01 is 10 ms after T0, cut to the
// clock's own tick by the cast.
TDeviceObservation Heartbeat(double At) {
  TDeviceObservation Seen;
  Seen.Device_Id = 7;
  Seen.Peer_Address = "127.0.0.1";
  Seen.Message_Type = 2;  // I_Am_Here
  Seen.Time_Received = T0 + duration_cast<system_clock::duration>(duration<double>(At));
  return Seen;
}

TEST(DeviceFigures, TheIntervalIsTheMedianOfTheLastTwentyHeartbeats) {
  TDeviceView View;
  // Five intervals of 100 s, then twenty of 10 s: the old ones have left the window.
  double At = 0;
  AddObservation(View, Heartbeat(At), 0s);
  EXPECT_FALSE(View.Heartbeat_Interval) << "none before two heartbeats";
  for (int i = 0; i < 5; ++i) AddObservation(View, Heartbeat(At += 100), 0s);
  EXPECT_EQ(View.Heartbeat_Interval, 100.0);
  for (int i = 0; i < 20; ++i) AddObservation(View, Heartbeat(At += 10), 0s);
  // All 25 intervals together would have a median of 10 too, so it is the size that shows the five
  // old ones are gone.
  EXPECT_EQ(View.Recent_Intervals.size(), Heartbeat_Intervals_Kept);
  EXPECT_EQ(View.Heartbeat_Interval, 10.0);
  // A request that is not a heartbeat neither counts as one nor breaks an interval.
  TDeviceObservation Read = Heartbeat(At + 5);
  Read.Message_Type = 1;
  AddObservation(View, Read, 0s);
  // Comes 10 s after the heartbeat at 700 s, with the read at 705 s in between; measured from the
  // read it would be 5 s.
  AddObservation(View, Heartbeat(At += 10), 0s);
  EXPECT_EQ(View.Heartbeat_Interval, 10.0);
  // Pairs of message type and count, the lower type first although type 2 was seen first. The
  // heartbeats are 1 + 5 + 20 + 1 = 27.
  EXPECT_EQ(View.Requests, (std::vector<std::pair<std::uint8_t, std::uint64_t>>{{1, 1}, {2, 27}}));
}

TEST(DeviceFigures, ARequestHandledLateMovesNoTimeBack) {
  TDeviceView View;
  AddObservation(View, Heartbeat(10), 0s);
  TDeviceObservation Earlier = Heartbeat(5);
  Earlier.Peer_Address = "10.0.0.9";
  Earlier.Session_Id = "old";
  AddObservation(View, Earlier, 0s);
  EXPECT_EQ(View.Last_Seen, T0 + 10s);
  // The first sight is the one time here that does move back: the late request was received before
  // the one already counted.
  EXPECT_EQ(View.First_Seen, T0 + 5s);
  EXPECT_EQ(View.Last_Heartbeat, T0 + 10s);
  EXPECT_EQ(View.Peer_Address, "127.0.0.1") << "the latest request's";
  EXPECT_TRUE(View.Session_Id.empty());
  // 5 s less 10 s would give an interval of -5 s.
  EXPECT_FALSE(View.Heartbeat_Interval) << "no interval backwards";
}

TEST(DeviceFigures, TheClockOffsetComparesTheDeviceClockWithLocalTime) {
  struct {
    const char* name;
    seconds utc_offset;  // the server's zone
    double device_ahead_of_utc;
    // Seconds the device's clock shows beyond local time: its lead on UTC less the server's
    // offset, so 0 - (-18000) = 18000 in the last case.
    double offset;
  } cases[] = {
      {"a server on UTC, a device 90 s ahead", 0s, 90, 90},
      {"a server at UTC+3, a device on its local time", 3h, 3 * 3600, 0},
      {"a server at UTC+3, a device 90.25 s behind", 3h, 3 * 3600 - 90.25, -90.25},
      {"a device left on UTC by a server at UTC-5", -5h, 0, 5 * 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDeviceView View;
    TDeviceObservation Seen = Heartbeat(0);
    // T0's count since the epoch plus the lead, relabelled as a local time without a zone
    // conversion: what the device's clock shows. The cast is needed because fractional seconds do
    // not convert to whole milliseconds by themselves.
    Seen.Log_Time = LogTimeOf(TLocalTime(duration_cast<milliseconds>(
        T0.time_since_epoch() + duration<double>(c.device_ahead_of_utc))));
    AddObservation(View, Seen, c.utc_offset);
    ASSERT_TRUE(View.Clock_Offset);
    // Log_Time is a count of days in a double, so the seconds come back nearly, not exactly.
    EXPECT_NEAR(*View.Clock_Offset, c.offset, 0.001);
    // A request without Log_Time keeps the offset.
    AddObservation(View, Heartbeat(20), c.utc_offset);
    EXPECT_NEAR(*View.Clock_Offset, c.offset, 0.001);
  }
}

// Silence runs from the last request, not from T0. Every_20 was last seen at 20 s, so 60 is 40 s
// of silence (twice its interval, late) and 80 is 60 s (three times, offline). Very_Fast was last
// seen at 0.01 s and its interval counts as 1 s, so 1.49 s is online and 2.09 s is late.
TEST(DeviceFigures, TheStateFollowsTheSilence) {
  TStateLimits Limits{60s, 180s};
  TDeviceView No_Interval;
  AddObservation(No_Interval, Heartbeat(0), 0s);
  TDeviceView Every_20;
  for (double At : {0.0, 20.0}) AddObservation(Every_20, Heartbeat(At), 0s);
  TDeviceView Very_Fast;
  for (double At : {0.0, 0.01}) AddObservation(Very_Fast, Heartbeat(At), 0s);
  struct {
    const char* name;
    // A reference, so the views above must outlive the table.
    const TDeviceView& view;
    double at;
    TDeviceState state;
  } cases[] = {
      {"no interval: online before Late_After", No_Interval, 59.9, TDeviceState::Online},
      {"no interval: late at Late_After", No_Interval, 60, TDeviceState::Late},
      {"no interval: offline at Offline_After", No_Interval, 180, TDeviceState::Offline},
      {"every 20 s: online within twice", Every_20, 59, TDeviceState::Online},
      {"every 20 s: late at twice", Every_20, 60, TDeviceState::Late},
      {"every 20 s: offline at three times", Every_20, 80, TDeviceState::Offline},
      {"beating faster than a second counts as a second", Very_Fast, 1.5, TDeviceState::Online},
      {"and is late after two", Very_Fast, 2.1, TDeviceState::Late},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        StateAt(c.view, T0 + duration_cast<system_clock::duration>(duration<double>(c.at)), Limits),
        c.state);
  }
}

TEST(DeviceFigures, ALongSessionIdIsCutAtACharacter) {
  TDeviceView View;
  TDeviceObservation Seen = Heartbeat(0);
  // The two-byte character would begin on the last byte allowed and end one past it, so it goes
  // whole and the text ends a byte short of the limit.
  Seen.Session_Id =
      std::string(Max_Session_Id_Bytes - 1, 'a') + "\xC4\xB1" + std::string(1 << 20, 'b');
  AddObservation(View, Seen, 0s);
  EXPECT_EQ(View.Session_Id, std::string(Max_Session_Id_Bytes - 1, 'a'));
}

TEST(DeviceEvent, IsSaidAsASentence) {
  const TDeviceKey Peer = *TDeviceKey::Parse("peer:::1");
  struct {
    const char* name;
    // Key, state before, state after, seconds of silence, heartbeat interval if known, time. The
    // state after chooses the sentence; the forgotten one leaves the interval out even when it is
    // known.
    TDeviceEvent event;
    const char* text;
  } cases[] = {
      {"late with an interval of a fraction",
       {Peer, TDeviceState::Online, TDeviceState::Late, 5.09, 2.5, T0},
       "device peer:::1 late: nothing for 5 s (heartbeat every 2.5 s)"},
      {"seconds are rounded down",
       {Peer, TDeviceState::Late, TDeviceState::Offline, 65.9, 20.0, T0},
       "device peer:::1 offline: nothing for 65 s (heartbeat every 20 s)"},
      {"below ten, to a tenth",
       {Peer, TDeviceState::Offline, TDeviceState::Online, 0.25, std::nullopt, T0},
       "device peer:::1 back online after 0.2 s"},
      {"forgotten",
       {Peer, TDeviceState::Late, TDeviceState::Forgotten, 900, 20.0, T0},
       "device peer:::1 forgotten to make room: nothing for 900 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeviceEventText(c.event), c.text);
  }
}

}  // namespace
}  // namespace portico::devices
