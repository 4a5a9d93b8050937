/*
 * Feeds device observations with chosen times through TDeviceWatch and checks what comes out: the
 * roster's state, the events its listeners hear, and the text and JSON made from them. A request
 * record goes through Prepare, which gives an observation or nothing; Keep passes that on to the
 * roster, and a Tick at a later time brings the changes of state. The tests that build a watch
 * switch off the roster's own thread, so nothing depends on real waiting. The last two tests
 * format hand-made events and need no watch.
 */
#include "app/host/device_watch.h"
#include "tests/unit/support/turkish_locale.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace portico::app {
namespace {

using namespace std::chrono;

const system_clock::time_point T0 = sys_days{January / 4 / 2027} + 9h + 12min + 30s + 125ms;

TEST(DeviceWatch, PrepareAddsWhenAndFromWhereTheRequestCame) {
  // One record is filled in step by step: without Handled, and then with Handled but no Device, it
  // gives no observation.
  TRequestRecord Record;
  Record.Time_Received = T0;
  Record.Connection = {"::1", 40001};
  EXPECT_FALSE(TDeviceWatch::Prepare(Record)) << "a failed request tells nothing";
  Record.Handled.emplace();
  EXPECT_FALSE(TDeviceWatch::Prepare(Record)) << "nor one handled without asking";
  Record.Handled->Device.emplace();
  Record.Handled->Device->Device_Id = 7;
  Record.Handled->Device->Session_Id = "S-42";
  // The ids come from the handled request's device, the address and the time from the record
  // around it.
  const auto Seen = TDeviceWatch::Prepare(Record);
  ASSERT_TRUE(Seen);
  EXPECT_EQ(Seen->Device_Id, 7u);
  EXPECT_EQ(Seen->Session_Id, "S-42");
  EXPECT_EQ(Seen->Peer_Address, "::1");
  EXPECT_EQ(Seen->Time_Received, T0);
}

TEST(DeviceWatch, KeptObservationsReachTheRosterAndItsEventsTheListener) {
  devices::TRosterOptions Options;
  Options.Own_Thread = false;
  TDeviceWatch Watch(Options);
  std::vector<std::string> Heard;
  Watch.Listen(
      [&](const devices::TDeviceEvent& Event) { Heard.push_back(DeviceEventLine(Event)); });
  devices::TDeviceObservation Seen;
  Seen.Device_Id = 7;
  Seen.Time_Received = T0;
  Watch.Keep(std::move(Seen));
  // After 61 s of silence the device is late, and after the 200 s further down it is offline. The
  // first sighting itself told this listener nothing, so the one event heard is the change to
  // late.
  Watch.Roster().Tick(T0 + 61s);
  ASSERT_EQ(Heard.size(), 1u);
  // Only the end is compared, because the line starts with a time stamp.
  EXPECT_TRUE(Heard[0].ends_with("  device 7 late: nothing for 61 s (no heartbeat interval yet)"))
      << Heard[0];
  // A null function takes the listener away. The roster goes on working: the next tick still moves
  // the device to offline, only unheard.
  Watch.Listen(nullptr);
  Watch.Roster().Tick(T0 + 200s);
  EXPECT_EQ(Heard.size(), 1u) << "nobody listens any more";
  EXPECT_EQ(Watch.Roster().Find(devices::TDeviceKey::Of(7, ""))->State,
            devices::TDeviceState::Offline);
}

TEST(DeviceWatch, FurtherListenersHearNewDevicesTooAndTheLogsListenerDoesNot) {
  devices::TRosterOptions Options;
  Options.Own_Thread = false;
  TDeviceWatch Watch(Options);
  std::vector<std::string> Log, Page, Gone;
  Watch.Listen([&](const devices::TDeviceEvent& Event) { Log.push_back(DeviceEventLine(Event)); });
  Watch.AddListener(
      [&](const devices::TDeviceEvent& Event) { Page.push_back(devices::DeviceEventText(Event)); });
  // The number returned is what RemoveListener needs later. This listener is removed before
  // anything is kept, so Gone must stay empty to the end.
  const std::uint64_t Removed = Watch.AddListener(
      [&](const devices::TDeviceEvent& Event) { Gone.push_back(devices::DeviceEventText(Event)); });
  Watch.RemoveListener(Removed);
  // Builds a new observation for each call, since Keep is given it by move.
  const auto Keep = [&](std::uint32_t Device_Id, system_clock::time_point At) {
    devices::TDeviceObservation Seen;
    Seen.Device_Id = Device_Id;
    Seen.Time_Received = At;
    Watch.Keep(std::move(Seen));
  };
  Keep(7, T0);
  Keep(7, T0 + 1s);  // known by now: no event
  // Too early for a change of state, so this tick delivers only the news of the first sighting.
  // The added listener hears it, the one set with Listen does not.
  Watch.Roster().Tick(T0 + 2s);
  EXPECT_TRUE(Log.empty()) << Log.front();
  EXPECT_EQ(Page, std::vector<std::string>{"device 7 first seen"});
  // The device was last seen at T0 + 1s, so this is 61 s of silence and makes it late.
  Watch.Roster().Tick(T0 + 62s);
  EXPECT_EQ(Log.size(), 1u);
  EXPECT_EQ(Page.size(), 2u) << "a change of state reaches both";
  EXPECT_TRUE(Gone.empty()) << "a listener removed hears nothing";

  // A flood of new devices is told up to a bound a delivery.
  Page.clear();
  // Three times as many new devices as one delivery may name, with ids from 100 up to stay clear
  // of device 7. That one is late already and adds no event at this time.
  for (std::uint32_t Id = 100; Id < 100 + 3 * devices::New_Said_Per_Delivery; ++Id)
    Keep(Id, T0 + 63s);
  Watch.Roster().Tick(T0 + 63s);
  EXPECT_EQ(Page.size(), devices::New_Said_Per_Delivery);
  EXPECT_TRUE(Log.size() == 1u);
}

TEST(DeviceWatch, AnEventIsOneJsonObject) {
  // The key is "peer:" followed by the address ::1. Such a device has no number, so its JSON gives
  // Device_Id as 0.
  const auto Peer = *devices::TDeviceKey::Parse("peer:::1");
  // A missing heartbeat interval becomes null but keeps its key, whereas Others appears only in
  // the last case, where the event carries a count of 12.
  struct {
    const char* name;
    devices::TDeviceEvent event;
    const char* json;
  } cases[] = {
      {"offline with an interval",
       {devices::TDeviceKey::Of(7, ""), devices::TDeviceState::Late, devices::TDeviceState::Offline,
        65.25, 20.0, T0},
       R"({"Event":"device_state","Time":"2027-01-04T09:12:30.125Z","Device":"7","Device_Id":7,)"
       R"("State":"offline","From":"late","Nothing_For":65.25,"Heartbeat_Interval":20.0})"},
      {"a device known by its address, no interval yet",
       {Peer, devices::TDeviceState::Online, devices::TDeviceState::Late, 61, std::nullopt, T0},
       R"({"Event":"device_state","Time":"2027-01-04T09:12:30.125Z","Device":"peer:::1",)"
       R"("Device_Id":0,"State":"late","From":"online","Nothing_For":61.0,"Heartbeat_Interval":null})"},
      {"forgotten with others",
       {devices::TDeviceKey::Of(9, ""), devices::TDeviceState::Offline,
        devices::TDeviceState::Forgotten, 3600, std::nullopt, T0, 12},
       R"({"Event":"device_state","Time":"2027-01-04T09:12:30.125Z","Device":"9","Device_Id":9,)"
       R"("State":"forgotten","From":"offline","Nothing_For":3600.0,"Heartbeat_Interval":null,)"
       R"("Others":12})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string Json = DeviceEventJson(c.event);
    // Both sides are parsed, so the order of the keys and the spacing do not matter, only names
    // and values.
    EXPECT_EQ(nlohmann::json::parse(Json), nlohmann::json::parse(c.json)) << Json;
    EXPECT_EQ(Json.find('\n'), std::string::npos) << "one line";
  }
}

// Operators run the server in a Turkish locale, whose decimal separator is a comma: the
// log's lines and the JSON objects must not follow it.
TEST(DeviceWatch, AnEventReadsAlikeInATurkishLocale) {
  // 1.5 and 0.75 have exact binary forms, so the parsed numbers can be compared with == below.
  const devices::TDeviceEvent Late{devices::TDeviceKey::Of(7, ""),
                                   devices::TDeviceState::Online,
                                   devices::TDeviceState::Late,
                                   1.5,
                                   0.75,
                                   T0};
  // Declared outside the block so that the checks run after the Turkish locale object is gone and
  // only the formatting happens under it.
  std::string Json;
  std::string Line;
  {
    const test::TTurkishLocale Turkish;
    if (!Turkish.Active()) GTEST_SKIP() << "localedef could not build tr_TR.UTF-8";
    Json = DeviceEventJson(Late);
    Line = DeviceEventLine(Late);
  }
  // With false as the last argument a bad text gives a discarded value instead of an exception. A
  // decimal comma, as in "Nothing_For":1,5, would be such a text, and the assertion then prints
  // it.
  const auto Parsed = nlohmann::json::parse(Json, nullptr, false);
  ASSERT_FALSE(Parsed.is_discarded()) << Json;
  EXPECT_EQ(Parsed["Nothing_For"], 1.5) << Json;
  EXPECT_EQ(Parsed["Heartbeat_Interval"], 0.75) << Json;
  EXPECT_NE(Line.find("nothing for 1.5 s"), std::string::npos) << Line;
}

}  // namespace
}  // namespace portico::app
