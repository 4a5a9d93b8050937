// The devices and commands a server kept in its store come back when it starts again on
// the same file: the devices with their figures, a forgotten one not at all; the commands
// in the states they were in (a sent one's timeout running on from when it was sent),
// finished ones too, new Ids above the largest. What is taken back is bounded, and the
// operator hears when the file held more.
#include "app/record_keeping/record_keeping.h"
#include "app/record_keeping/state_keeping.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace portico::app {
namespace {

using namespace std::chrono;
using S = commands::TCommandState;

// A time the store keeps exactly: whole milliseconds.
const system_clock::time_point T0 = floor<milliseconds>(system_clock::now()) - 10min;
system_clock::time_point At(int Seconds) { return T0 + seconds(Seconds); }

devices::TRosterOptions RosterOptions() {
  devices::TRosterOptions Options;
  Options.Utc_Offset = [](system_clock::time_point) { return 3h; };
  Options.Own_Thread = false;  // changes are handed on at each Tick
  return Options;
}

devices::TDeviceObservation Heartbeat(std::uint32_t Device_Id, int Seconds) {
  devices::TDeviceObservation Seen;
  Seen.Device_Id = Device_Id;
  Seen.Peer_Address = "127.0.0.1";
  Seen.Time_Received = At(Seconds);
  Seen.Message_Type = hmtI_Am_Here;
  Seen.Session_Id = "Oturum-ğüş";
  return Seen;
}

std::uint64_t Queue(commands::TCommandQueue& Queue, const char* Command) {
  commands::TCommandRequest Request;
  Request.Device_Id = 7;
  Request.Command = Command;
  Request.Timeout = 60;
  Request.Queued_By = "127.0.0.1";
  Request.Time = At(0);
  const commands::TCommandResult Result = Queue.Queue(Request);
  EXPECT_TRUE(Result) << Result.Refusal.Reason;
  return Result ? Result.Command->Id : 0;
}

class StateKeeping : public testing::Test {
 protected:
  StateKeeping() {
    // A file of each test's and process's own: ctest runs them side by side, and two
    // builds' suites may run at once.
    Options.Records = testing::TempDir() + "portico-state-keeping-" + std::to_string(::getpid()) +
                      "-" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    Remove();
  }
  ~StateKeeping() override { Remove(); }
  void Remove() const {
    for (const char* Suffix : {"", "-wal", "-shm"}) std::remove((Options.Records + Suffix).c_str());
  }
  TRecordKeeping::TReport Keep() {
    return [this](const std::string& Message) {
      std::lock_guard Lock(Mutex);
      Heard.push_back(Message);
    };
  }
  void Sql(const std::string& Statements) const {
    sqlite3* Db = nullptr;
    ASSERT_EQ(sqlite3_open(Options.Records.c_str(), &Db), SQLITE_OK);
    char* Error = nullptr;
    EXPECT_EQ(sqlite3_exec(Db, Statements.c_str(), nullptr, nullptr, &Error), SQLITE_OK)
        << (Error ? Error : "");
    sqlite3_free(Error);
    sqlite3_close(Db);
  }

  TProgramOptions Options;
  std::mutex Mutex;
  std::vector<std::string> Heard;
};

TEST_F(StateKeeping, AServerStartedAgainKnowsItsDevicesAndGoesOnWithItsCommands) {
  std::uint64_t Sent = 0, Queued = 0, Cancelled = 0;
  std::optional<devices::TDeviceView> Seven;
  {
    // The queue outlives the keeping that listens to it.
    devices::TDeviceRoster Roster(RosterOptions(), nullptr);
    commands::TCommandQueue Commands;
    TRecordKeeping Records(Options, Keep());
    Records.KeepState(Roster, Commands);
    for (int i = 0; i < 3; ++i) Roster.Observe(Heartbeat(7, 20 * i));
    Roster.Observe(Heartbeat(8, 30));
    Roster.Tick(At(41));
    Roster.Forget(devices::TDeviceKey::Of(8, ""));
    Sent = Queue(Commands, "SENT");
    Commands.TakeForReply(7).Sent(5, At(40));
    Queued = Queue(Commands, "QUEUED");
    Cancelled = Queue(Commands, "CANCELLED");
    Commands.Cancel(Cancelled, At(41));
    Roster.Tick(At(42));
    Seven = Roster.Find(devices::TDeviceKey::Of(7, ""));
    ASSERT_TRUE(Seven);
    // Observed after the roster's last merge: the close takes it.
    Roster.Observe(Heartbeat(9, 43));
    // The queue's Tick after the close reaches nothing: the store has its last word.
    const std::string Closing = Records.Close();
    EXPECT_NE(Closing.find("records: "), std::string::npos);
  }

  // The queue outlives the keeping that listens to it.
  devices::TDeviceRoster Roster(RosterOptions(), nullptr);
  commands::TCommandQueue Commands;
  TRecordKeeping Records(Options, Keep());
  Records.KeepState(Roster, Commands);
  const auto Back = Roster.Find(devices::TDeviceKey::Of(7, ""));
  ASSERT_TRUE(Back);
  EXPECT_EQ(Back->Last_Seen, Seven->Last_Seen);
  EXPECT_EQ(Back->First_Seen, Seven->First_Seen);
  EXPECT_EQ(Back->Requests, Seven->Requests);
  EXPECT_EQ(Back->Session_Id, "Oturum-ğüş");
  EXPECT_EQ(Back->Recent_Intervals, Seven->Recent_Intervals);
  EXPECT_EQ(Back->Heartbeat_Interval, 20.0);
  EXPECT_EQ(Back->Last_Heartbeat, Seven->Last_Heartbeat);
  EXPECT_FALSE(Roster.Find(devices::TDeviceKey::Of(8, ""))) << "forgotten: deleted";
  EXPECT_TRUE(Roster.Find(devices::TDeviceKey::Of(9, ""))) << "seen just before the stop";
  EXPECT_EQ(Roster.Size(), 2u);

  ASSERT_TRUE(Commands.Get(Sent));
  EXPECT_EQ(Commands.Get(Sent)->State, S::csSent);
  EXPECT_EQ(Commands.Get(Sent)->Sent, At(40));
  EXPECT_EQ(Commands.Get(Sent)->Sent_In, 5);
  EXPECT_EQ(Commands.Get(Queued)->State, S::csQueued);
  EXPECT_EQ(Commands.Get(Cancelled)->State, S::csCancelled) << "the history holds";
  EXPECT_EQ(Commands.Get(Cancelled)->Cancelled, At(41));
  EXPECT_EQ(Queue(Commands, "NEXT"), Cancelled + 1);
  // The queued one goes with the next reply; the sent one expires 60 s after it was sent,
  // and that change reaches the file too.
  const commands::TCommandDelivery Delivery = Commands.TakeForReply(7);
  ASSERT_EQ(Delivery.Commands().size(), 2u);
  EXPECT_EQ(Delivery.Commands()[0].Id, Queued);
  Commands.Tick(At(100));
  EXPECT_EQ(Commands.Get(Sent)->State, S::csExpired);
  Records.Close();
  {
    // The queue outlives the keeping that listens to it.
    devices::TDeviceRoster Third_Roster(RosterOptions(), nullptr);
    commands::TCommandQueue Third_Commands;
    TRecordKeeping Third(Options, Keep());
    Third.KeepState(Third_Roster, Third_Commands);
    EXPECT_EQ(Third_Commands.Get(Sent)->State, S::csExpired);
    EXPECT_EQ(Third_Commands.Get(Queued)->State, S::csQueued) << "sending: queued again";
  }
  std::lock_guard Lock(Mutex);
  for (const std::string& Line : Heard) ADD_FAILURE() << Line;
}

TEST_F(StateKeeping, WhatIsTakenBackIsBoundedAndTheRestSaid) {
  { TRecordKeeping Laid_Out(Options, Keep()); }
  // More than are taken back, the newest last, and one row no program of ours writes.
  Sql("WITH RECURSIVE N(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM N WHERE i < " +
      std::to_string(Max_Kept_Devices + 3) +
      ") INSERT INTO devices SELECT i, strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i, "
      "'unixepoch'), strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i, 'unixepoch'), '::1', "
      "strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i, 'unixepoch'), '{\"2\":1}', '', 0, NULL, "
      "'[]', NULL FROM N;"
      "WITH RECURSIVE N(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM N WHERE i < " +
      std::to_string(Max_Kept_Commands + 2) +
      ") INSERT INTO commands (Id, Device_Id, Command, Timeout, Resends, Resends_Left, State, "
      "Queued_By, Queued, Cancelled) SELECT i, 7, 'C', 60, 0, 0, 'cancelled', '', "
      "'2026-12-15T09:00:00.000Z', '2026-12-15T09:00:01.000Z' FROM N;"
      "UPDATE commands SET State = 'lost' WHERE Id = " +
      std::to_string(Max_Kept_Commands + 2) + ";");
  // The queue outlives the keeping that listens to it.
  devices::TDeviceRoster Roster(RosterOptions(), nullptr);
  commands::TCommandQueue Commands;
  TRecordKeeping Records(Options, Keep());
  Records.KeepState(Roster, Commands);
  EXPECT_EQ(Roster.Size(), Max_Kept_Devices);
  EXPECT_TRUE(Roster.Find(devices::TDeviceKey::Of(Max_Kept_Devices + 3, "")));
  EXPECT_FALSE(Roster.Find(devices::TDeviceKey::Of(3, ""))) << "the least recently seen";
  EXPECT_TRUE(Commands.Get(Max_Kept_Commands + 1));
  EXPECT_FALSE(Commands.Get(2)) << "the oldest";
  EXPECT_FALSE(Commands.Get(Max_Kept_Commands + 2)) << "a state no program of ours writes";
  std::lock_guard Lock(Mutex);
  const std::string File = Options.Records;
  EXPECT_EQ(Heard, (std::vector<std::string>{
                       "records: " + File +
                           " holds 10003 devices; the 10000 most recently "
                           "seen are taken back",
                       "records: " + File +
                           " holds 100002 commands; the 100000 newest are "
                           "taken back",
                       "records: 1 row of " + File +
                           "'s devices and commands could not be read and are left out"}));
}

TEST_F(StateKeeping, WithoutAStoreNothingIsKept) {
  Options.Records.clear();
  Options.Web.reset();
  // The queue outlives the keeping that listens to it.
  devices::TDeviceRoster Roster(RosterOptions(), nullptr);
  commands::TCommandQueue Commands;
  TRecordKeeping Records(Options, Keep());
  Records.KeepState(Roster, Commands);
  EXPECT_EQ(Queue(Commands, "A"), 1u);
  EXPECT_EQ(Roster.Size(), 0u);
}

}  // namespace
}  // namespace portico::app
