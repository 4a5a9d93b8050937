/*
 * Drives a device roster through whole histories and compares its events, its views and what it
 * tells its listeners. Observe hands a request over; a read such as Find or Snapshot merges what
 * waits, and Tick merges too, moves the states on and delivers the events. Roster wraps this for
 * lists of steps and keeps the delivered events as log sentences. But for one test, which lets the
 * roster's own thread merge and tick, time comes from the steps alone, so the results do not
 * depend on the real clock.
 */
#include "devices/device_roster.h"
#include "tests/unit/devices/log_time_of.h"
#include "tests/unit/support/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace portico::devices {
namespace {

using namespace std::chrono;

const system_clock::time_point T0 = sys_days{January / 4 / 2027} + 9h;
constexpr seconds Server_Zone = 3h;  // the server's local time is UTC+3

system_clock::time_point At(double Seconds) {
  return T0 + duration_cast<system_clock::duration>(duration<double>(Seconds));
}

// Leaves message type, session and Log_Time as they are by default, for tests that count requests
// or look at times alone.
TDeviceObservation Request(std::uint32_t Id, const char* Peer, system_clock::time_point Time) {
  TDeviceObservation Seen;
  Seen.Device_Id = Id;
  Seen.Peer_Address = Peer;
  Seen.Time_Received = Time;
  return Seen;
}

TRosterOptions TestOptions(std::size_t Max_Devices) {
  TRosterOptions Options;
  Options.Max_Devices = Max_Devices;
  // A fixed offset, so the machine's own time zone does not enter the clock offsets.
  Options.Utc_Offset = [](system_clock::time_point) { return Server_Zone; };
  // Without its thread the roster merges and ticks inside the test's own calls, so nothing happens
  // between two steps.
  Options.Own_Thread = false;
  return Options;
}

// One thing that happens to a roster at a second after T0.
struct TStep {
  // Heartbeat and Read_Card are requests and use all the fields below; Tick uses At alone, Forget
  // the Id and Peer alone.
  enum TWhat { Heartbeat, Read_Card, Tick, Forget } What;
  double At;
  // The defaults from here on let a table write {Heartbeat, 20} for device 7.
  std::uint32_t Id = 7;
  const char* Peer = "127.0.0.1";
  std::optional<double> Clock_Ahead = std::nullopt;  // a Log_Time this far ahead of local time
};

// A roster whose time passes only by the steps, its events as the log says them.
class Roster {
 public:
  // The callback holds this, so a Roster must stay where it was built.
  explicit Roster(std::size_t Max_Devices = 10000)
      : FRoster(TestOptions(Max_Devices),
                [this](const TDeviceEvent& Event) { Events.push_back(DeviceEventText(Event)); }) {}

  // Requests are just handed over here: when the steps end without a Tick, the last ones still
  // wait as Run returns, until a read or a later Tick merges them.
  void Run(const std::vector<TStep>& Steps) {
    for (const TStep& S : Steps) {
      switch (S.What) {
        case TStep::Tick:
          FRoster.Tick(At(S.At));
          break;
        case TStep::Forget:
          FRoster.Forget(TDeviceKey::Of(S.Id, S.Peer));
          break;
        // Both kinds of request, told apart by the message type alone.
        default: {
          TDeviceObservation Seen;
          Seen.Device_Id = S.Id;
          Seen.Peer_Address = S.Peer;
          Seen.Time_Received = At(S.At);
          Seen.Message_Type = S.What == TStep::Heartbeat ? 2 : 1;
          // Names the second of the request, so a view shows which request its session came from:
          // 130 gives S-130.
          Seen.Session_Id = "S-" + std::to_string(static_cast<int>(S.At));
          // The time received plus the zone is the server's local time; adding the lead makes
          // Clock_Ahead the very offset the view should show.
          if (S.Clock_Ahead)
            Seen.Log_Time = LogTimeOf(TLocalTime(
                duration_cast<milliseconds>((Seen.Time_Received + Server_Zone).time_since_epoch() +
                                            duration<double>(*S.Clock_Ahead))));
          FRoster.Observe(std::move(Seen));
        }
      }
    }
  }

  TDeviceRoster& operator*() { return FRoster; }
  TDeviceRoster* operator->() { return &FRoster; }
  // Declared before FRoster, so it is built first and destroyed last: the roster's callback writes
  // into it.
  std::vector<std::string> Events;

 private:
  TDeviceRoster FRoster;
};

// Count heartbeats, the first at From: (20, 4) gives 0, 20, 40 and 60 s.
std::vector<TStep> HeartbeatsEvery(double Interval, int Count, double From = 0) {
  std::vector<TStep> Steps;
  for (int i = 0; i < Count; ++i) Steps.push_back({TStep::Heartbeat, From + i * Interval});
  return Steps;
}

// Joins two histories in the order given. A brace list cannot be an operand, so the tables name
// the vector's type.
std::vector<TStep> operator+(std::vector<TStep> A, const std::vector<TStep>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// The address may stay empty: a nonzero id alone makes the key.
const TDeviceKey Device_7 = TDeviceKey::Of(7, "");

// In the first case the last heartbeat before the silence is at 60 s: the tick at 99 finds 39 s
// and says nothing, 100 finds 40 s (late), 120 finds 60 s (offline), and the ticks at 110 and 125
// repeat nothing. The heartbeat at 130 ends 70 s of silence, which the tick at 131 says.
TEST(DeviceRoster, Lifecycles) {
  using S = TStep;
  struct {
    const char* name;
    std::size_t max_devices;
    std::vector<TStep> steps;
    // All the events in the order delivered; an empty list asserts that none came.
    std::vector<std::string> events;
    // A further look at the roster after the steps; it may add requests of its own.
    std::function<void(TDeviceRoster&)> check;
  } cases[] = {
      {"heartbeats every 20 s, then silence: late, offline, back",
       10000,
       HeartbeatsEvery(20, 4) + std::vector<TStep>{{S::Tick, 61},
                                                   {S::Tick, 99},
                                                   {S::Tick, 100},
                                                   {S::Tick, 110},
                                                   {S::Tick, 120},
                                                   {S::Tick, 125},
                                                   {S::Heartbeat, 130},
                                                   {S::Tick, 131}},
       {"device 7 late: nothing for 40 s (heartbeat every 20 s)",
        "device 7 offline: nothing for 60 s (heartbeat every 20 s)",
        "device 7 back online after 70 s"},
       [](TDeviceRoster& R) {
         const auto D = R.Find(Device_7);
         ASSERT_TRUE(D);
         EXPECT_EQ(D->State, TDeviceState::Online);
         EXPECT_EQ(D->Heartbeat_Interval, 20.0) << "the 70 s gap is one interval of five";
         EXPECT_EQ(D->Last_Heartbeat, At(130));
         EXPECT_EQ(D->Session_Id, "S-130");
       }},
      {"no heartbeat interval yet: the options' seconds",
       10000,
       {{S::Read_Card, 0}, {S::Tick, 59}, {S::Tick, 61}, {S::Tick, 179}, {S::Tick, 185}},
       {"device 7 late: nothing for 61 s (no heartbeat interval yet)",
        "device 7 offline: nothing for 185 s (no heartbeat interval yet)"},
       [](TDeviceRoster& R) { EXPECT_EQ(R.Find(Device_7)->State, TDeviceState::Offline); }},
      {"ticks far apart: straight to offline",
       10000,
       HeartbeatsEvery(10, 2) + std::vector<TStep>{{S::Tick, 100}},
       {"device 7 offline: nothing for 90 s (heartbeat every 10 s)"},
       nullptr},
      {"a request of a late device brings it back",
       10000,
       {{S::Read_Card, 0}, {S::Tick, 65}, {S::Read_Card, 66}, {S::Tick, 67}},
       {"device 7 late: nothing for 65 s (no heartbeat interval yet)",
        "device 7 back online after 66 s"},
       nullptr},
      {"a clock 90 s ahead",
       10000,
       {{S::Read_Card, 0, 7, "127.0.0.1", 90.0}, {S::Read_Card, 5}},
       {},
       [](TDeviceRoster& R) {
         const auto D = R.Find(Device_7);
         // Both must be there before the next line reads through them.
         ASSERT_TRUE(D && D->Clock_Offset);
         EXPECT_NEAR(*D->Clock_Offset, 90, 0.001) << "kept by a request without Log_Time";
         // Neither request was a heartbeat, so the 5 s between them is no interval.
         EXPECT_FALSE(D->Heartbeat_Interval);
       }},
      {"moving to another address",
       10000,
       {{S::Heartbeat, 0, 7, "10.0.0.1"},
        {S::Heartbeat, 20, 7, "10.0.0.1"},
        {S::Heartbeat, 40, 7, "10.0.0.2"}},
       {},
       [](TDeviceRoster& R) {
         const auto D = R.Find(Device_7);
         ASSERT_TRUE(D);
         EXPECT_EQ(D->Peer_Address, "10.0.0.2");
         // Dates the present address from the first request that came from it, while First_Seen
         // keeps the device's own beginning.
         EXPECT_EQ(D->Peer_Since, At(40));
         EXPECT_EQ(D->First_Seen, At(0));
         EXPECT_EQ(R.Size(), 1u) << "one device at two addresses";
       }},
      {"without a Device_Id, one device per address",
       10000,
       {{S::Read_Card, 0, 0, "::1"},
        {S::Read_Card, 1, 0, "127.0.0.1"},
        {S::Read_Card, 2, 0, "::1"},
        {S::Tick, 70}},
       {"device peer:::1 late: nothing for 68 s (no heartbeat interval yet)",
        "device peer:127.0.0.1 late: nothing for 69 s (no heartbeat interval yet)"},
       [](TDeviceRoster& R) {
         const auto Snapshot = R.Snapshot();
         ASSERT_EQ(Snapshot.size(), 2u);
         EXPECT_EQ(Snapshot[0].Key.Text(), "peer:::1") << "the most recently seen first";
         // Two requests of type 1 from this address, at 0 and 2 s, counted in one device. The
         // outer parentheses keep the comma in the braces from splitting the macro's arguments.
         EXPECT_EQ(Snapshot[0].Requests, (decltype(Snapshot[0].Requests){{1, 2}}));
       }},
      {"forget, and be known anew",
       10000,
       {{S::Read_Card, 0}, {S::Read_Card, 1, 8}, {S::Forget, 2}, {S::Tick, 3}},
       {},
       [](TDeviceRoster& R) {
         // The read at 0 s was still waiting when Forget came, and must not bring the device back
         // at a later merge. Forgetting on request gives no event.
         EXPECT_FALSE(R.Find(Device_7));
         EXPECT_FALSE(R.Forget(Device_7)) << "not known any more";
         EXPECT_EQ(R.Size(), 1u);
         R.Observe(Request(7, "::1", At(10)));
         // The history from 0 s is gone: the first sight is now the new request's.
         EXPECT_EQ(R.Find(Device_7)->First_Seen, At(10));
       }},
      {"the cap forgets the least recently seen",
       2,
       {{S::Read_Card, 0, 1},
        {S::Read_Card, 5, 2},
        {S::Read_Card, 6, 1},
        {S::Read_Card, 30, 3},
        {S::Tick, 31}},
       {"device 2 forgotten to make room: nothing for 25 s"},
       [](TDeviceRoster& R) {
         // The second request of device 1, at 6 s, left device 2, seen at 5 s, as the oldest. Its
         // silence is counted to the request that needed the room: 30 - 5 = 25 s, not 26 s to the
         // tick.
         const auto Snapshot = R.Snapshot();
         ASSERT_EQ(Snapshot.size(), 2u);
         EXPECT_EQ(Snapshot[0].Key.Text(), "3");
         EXPECT_EQ(Snapshot[1].Key.Text(), "1");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Roster R(c.max_devices);
    R.Run(c.steps);
    EXPECT_EQ(R.Events, c.events);
    // An empty function is false, so the cases with nullptr end with the events.
    if (c.check) c.check(*R);
  }
}

TEST(DeviceRoster, AFloodOfNewDevicesIsSaidInAFewLines) {
  Roster R(2);
  std::vector<TStep> Steps;
  // Multiplying by 1.0 gives a double, as a brace initializer may not narrow the integer to one.
  // With a request a second, device 3 at 3 s pushes out device 1, seen at 1 s: 2 s of silence.
  for (std::uint32_t Id = 1; Id <= 32; ++Id) Steps.push_back({TStep::Read_Card, Id * 1.0, Id});
  Steps.push_back({TStep::Tick, 40});
  R.Run(Steps);
  // Thirty devices go, 32 less the two kept, yet the lines stop at the limit; the last of them,
  // device 10's, carries the count of the other 20.
  ASSERT_EQ(R.Events.size(), Forgotten_Said_Per_Delivery);
  EXPECT_EQ(R.Events.front(), "device 1 forgotten to make room: nothing for 2 s");
  EXPECT_EQ(R.Events.back(), "device 10 forgotten to make room: nothing for 2 s (and 20 others)")
      << "30 forgotten in all";
  EXPECT_EQ(R->Size(), 2u);
  // Device 31, last seen at 31 s, makes room at 41 s.
  R.Run({{TStep::Read_Card, 41, 99}, {TStep::Tick, 42}});
  EXPECT_EQ(R.Events.back(), "device 31 forgotten to make room: nothing for 10 s")
      << "the next delivery says its own";
}

// One batch (merged at the Tick) whose requests were handed over out of time order, and
// one where a device's requests are split by another's: each counts as if merged alone.
TEST(DeviceRoster, ABatchCountsItsRequestsInTimeOrder) {
  Roster Late;
  // Heartbeats at 10, 15 and 20 s, the one at 15 handled last: an interval of 5 s, as in
  // time order (in the order handed over, 15 would come after 20 and be no heartbeat).
  Late.Run({{TStep::Heartbeat, 10},
            {TStep::Read_Card, 5, 8},
            {TStep::Heartbeat, 20},
            {TStep::Heartbeat, 15},
            {TStep::Tick, 21}});
  const auto Seven = Late->Find(Device_7);
  ASSERT_TRUE(Seven);
  // Two intervals of 5 s: 10 to 15 and 15 to 20.
  EXPECT_EQ(Seven->Heartbeat_Interval, 5.0);
  EXPECT_EQ(Seven->Session_Id, "S-20") << "the latest request's";
  EXPECT_EQ(Late->Size(), 2u);

  // Room for one: each request makes room by forgetting the other device, the one the
  // request before it was merged into.
  Roster One(1);
  // 8 at 2 s pushes out 7, seen at 1 s; 7 at 3 s pushes out 8, seen at 2 s; 7 at 4 s is known
  // already and pushes out nobody.
  One.Run({{TStep::Read_Card, 1, 7},
           {TStep::Read_Card, 2, 8},
           {TStep::Read_Card, 3, 7},
           {TStep::Read_Card, 4, 7},
           {TStep::Tick, 5}});
  EXPECT_EQ(One.Events, (std::vector<std::string>{
                            "device 7 forgotten to make room: nothing for 1 s",
                            "device 8 forgotten to make room: nothing for 1 s",
                        }));
  const auto Again = One->Find(Device_7);
  ASSERT_TRUE(Again);
  // The request at 1 s went with the forgotten device, which leaves those at 3 and 4 s.
  EXPECT_EQ(Again->Requests, (std::vector<std::pair<std::uint8_t, std::uint64_t>>{{1, 2}}))
      << "known anew at 3 s";
  EXPECT_EQ(Again->First_Seen, At(3));
}

TEST(DeviceRoster, EventsWaitForTheTickThatDeliversThem) {
  Roster R;
  // The tick at 70 s delivers the one event, late; the request at 71 s is left waiting.
  R.Run({{TStep::Read_Card, 0}, {TStep::Tick, 70}, {TStep::Read_Card, 71}});
  ASSERT_EQ(R.Events.size(), 1u);
  EXPECT_EQ(R->Find(Device_7)->State, TDeviceState::Online) << "a read merges";
  EXPECT_EQ(R.Events.size(), 1u) << "but delivers nothing: only Tick does";
  // The silence said runs to the request at 71 s, not to this tick at 72 s.
  R->Tick(At(72));
  EXPECT_EQ(R.Events.back(), "device 7 back online after 71 s");
}

TEST(DeviceRoster, RestoreKeepsTheFiguresAndTheCap) {
  Roster First;
  First.Run(HeartbeatsEvery(20, 3) + std::vector<TStep>{{TStep::Read_Card, 41, 8}});
  // No tick has run on First, so it is the snapshot that merges the waiting requests.
  auto Views = First->Snapshot();
  Roster Second(1);
  // Two views for a room of one: 7, last seen at 40 s, gives way to 8, seen at 41 s.
  Second->Restore(Views);
  ASSERT_EQ(Second->Size(), 1u);
  const auto Kept = Second->Find(TDeviceKey::Of(8, ""));
  ASSERT_TRUE(Kept) << "the most recently seen";
  // The event's 1 s is 41 - 40, from the last sight of 7 to that of 8, although this tick comes at
  // 42 s.
  Second->Tick(At(42));
  EXPECT_EQ(Second.Events,
            std::vector<std::string>{"device 7 forgotten to make room: nothing for 1 s"});
  Roster Third;
  Third->Restore(Views);
  const auto D = Third->Find(Device_7);
  ASSERT_TRUE(D);
  EXPECT_EQ(D->Heartbeat_Interval, 20.0);
  // 20 s after the restored heartbeat at 40 s: the time of the last heartbeat must be restored too
  // for this to count as an interval.
  Third.Run({{TStep::Heartbeat, 60}});
  EXPECT_EQ(Third->Find(Device_7)->Heartbeat_Interval, 20.0) << "the restored intervals go on";
  // Three restored heartbeats and the new one.
  EXPECT_EQ(Third->Find(Device_7)->Requests, (decltype(D->Requests){{2, 4}}));
}

TEST(DeviceRoster, ItsOwnThreadMergesAndTicks) {
  // Mutex and Events are declared before R, so they outlive it: R's callback uses both from the
  // roster's thread.
  std::mutex Mutex;
  std::vector<TDeviceEvent> Events;
  TRosterOptions Options;
  // Short limits, so 10 s of silence is past both and the device goes to offline without a late
  // event first.
  Options.Limits = {1s, 2s};
  TDeviceRoster R(Options, [&](const TDeviceEvent& Event) {
    std::lock_guard Lock(Mutex);
    Events.push_back(Event);
  });
  // A request received long ago: the thread's first tick finds the device offline.
  R.Observe(Request(7, "::1", system_clock::now() - 10s));
  ASSERT_TRUE(test::WaitUntil([&] {
    std::lock_guard Lock(Mutex);
    return !Events.empty();
  }));
  // Declared after R, so it is released before R is destroyed, while R's thread may still want the
  // mutex for another event.
  std::lock_guard Lock(Mutex);
  EXPECT_EQ(Events[0].Key, Device_7);
  EXPECT_EQ(Events[0].To, TDeviceState::Offline);
}

// What the store hears: each device changed since the last merge once, as it is now, and
// each one let go; a restored device is not a change, nor a merge that changed nothing.
TEST(DeviceRoster, ChangesAreToldOncePerMergeAsTheDevicesAreNow) {
  // No event callback: this test listens to the changes alone.
  TDeviceRoster R(TestOptions(2), nullptr);
  std::vector<std::string> Told;
  R.OnChanges([&](std::vector<TDeviceView> Changed, std::vector<TDeviceKey> Forgotten) {
    std::string Line;
    // The test asks for no order among the changed devices, so it sorts them by the key's text to
    // get a line it can compare.
    std::sort(Changed.begin(), Changed.end(),
              [](const auto& A, const auto& B) { return A.Key.Text() < B.Key.Text(); });
    for (const auto& View : Changed) {
      std::uint64_t Requests = 0;
      for (const auto& [Type, Count] : View.Requests) Requests += Count;
      Line += View.Key.Text() + "x" + std::to_string(Requests) + " ";
    }
    for (const auto& Key : Forgotten) Line += "-" + Key.Text() + " ";
    Told.push_back(Line);
  });
  // The last of these is at 0.999 s, so 7 is older than 8, seen at 1 s, when device 9 needs room
  // below.
  for (int i = 0; i < 1000; ++i) R.Observe(Request(7, "::1", At(i * 0.001)));
  R.Observe(Request(8, "::1", At(1)));
  R.Tick(At(2));
  R.Tick(At(3));                        // nothing changed: nothing told
  R.Observe(Request(9, "::1", At(4)));  // room for two: 7 goes
  R.Tick(At(5));
  R.Forget(TDeviceKey::Of(8, ""));
  R.Tick(At(6));
  auto Views = R.Snapshot();
  // The view differs from the one the roster holds, yet restoring it must add no line at the tick
  // at 7 s.
  Views.front().Session_Id = "restored";
  R.Restore(Views);
  R.Tick(At(7));
  EXPECT_EQ(Told, (std::vector<std::string>{"7x1000 8x1 ", "9x1 -7 ", "-8 "}));
  R.OnChanges(nullptr);
  R.Observe(Request(9, "::1", At(8)));
  R.Tick(At(9));
  EXPECT_EQ(Told.size(), 3u) << "nobody listens";
}

}  // namespace
}  // namespace portico::devices
