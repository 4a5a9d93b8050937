#include "terminal_safe.h"
#include "tools/ctl/ctl_output.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace portico::tools::ctl {
namespace {

using test::Hostile_Session;
using test::IsTerminalSafe;

std::size_t LineCount(const std::string& Text) {
  return static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\n'));
}

TJson HostileDevice() {
  TJson Device = TJson::parse(R"({
    "Device": "7", "Device_Id": 7, "State": "online",
    "First_Seen": "2027-01-04T09:12:30.125Z", "Last_Seen": "2027-01-04T10:02:11.480Z",
    "Peer_Address": "127.0.0.1", "Requests": {"I_Am_Here": 140, "Read_Card": 12},
    "Undeciphered": 0, "Heartbeat_Interval": 20.0, "Clock_Offset": -90.25,
    "Queued_Commands": 1, "Last_Heartbeat": null})");
  Device["Session_Id"] = std::string(Hostile_Session);
  return Device;
}

TEST(CtlOutput, AHostileSessionIdStaysEscapedOnItsOwnLine) {
  const TJson Device = HostileDevice();
  TJson Record = TJson::parse(R"({"Id": 3, "Time_Received": "2027-01-04T10:00:00.000Z",
    "Device_Id": 7, "Message_Type": 1, "Card_Id": "4411", "Peer_Address": "::1"})");
  Record["Session_Id"] = std::string(Hostile_Session);
  Record["Params"] = std::string(Hostile_Session);
  TJson Hostile_Key = TJson::object();
  Hostile_Key[std::string(Hostile_Session)] = std::string(Hostile_Session);

  // The table shows no Session_Id: the same text as the name and state of a device.
  TJson Named = Device;
  Named["Device"] = std::string(Hostile_Session);
  Named["State"] = std::string(Hostile_Session);
  const TJson Devices = {{"devices", {Named, Named}}};
  const TJson Records = {{"records", {Record}}};
  const struct {
    const char* Name;
    std::string Shown;
    std::size_t Lines;
  } Cases[] = {
      {"device fields", FieldLines(Device), Device.size()},
      {"a hostile name", FieldLines(Hostile_Key), 1},
      {"devices table", DevicesTable(Devices), 3},
      {"records table", RecordsTable(Records), 2},
      {"a value", ValueText(Device["Session_Id"]) + '\n', 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_TRUE(IsTerminalSafe(C.Shown));
    EXPECT_EQ(LineCount(C.Shown), C.Lines) << C.Shown;
    // Escaped, not dropped: what the device sent can still be read.
    EXPECT_NE(C.Shown.find("S-1\\r\\n2027-01-04 portico-ctl: forged\\x1B[2J"), std::string::npos)
        << C.Shown;
    EXPECT_NE(C.Shown.find("\\u2028next\\u202Edesrever\\u2066isolated\\u0085nel\\x7F"),
              std::string::npos)
        << C.Shown;
  }
}

TEST(CtlOutput, DevicesTableShowsTheColumnsOfEachDevice) {
  TJson Peer = TJson::parse(R"({"Device": "peer:::1", "Device_Id": 0, "State": "late",
    "Last_Seen": "2027-01-04T10:00:00.000Z", "Requests": {}, "Heartbeat_Interval": null,
    "Clock_Offset": null, "Queued_Commands": 0})");
  const TJson Devices = {{"devices", {HostileDevice(), Peer}}};
  EXPECT_EQ(DevicesTable(Devices),
            "Device    State   Last seen                 Interval  Clock offset  Requests  Queued\n"
            "7         online  2027-01-04T10:02:11.480Z  20.0 s    -90.2 s       152       1\n"
            "peer:::1  late    2027-01-04T10:00:00.000Z  -         -             0         0\n");
}

TEST(CtlOutput, MissingOrMistypedMembersShowAsADash) {
  const TJson Devices =
      TJson::parse(R"({"devices": [{"Device": 7, "Requests": [1], "Clock_Offset": "soon"}, 5]})");
  const std::string Table = DevicesTable(Devices);
  EXPECT_EQ(LineCount(Table), 3u) << Table;
  EXPECT_NE(Table.find("7       -      -          -         -             -         -"),
            std::string::npos)
      << Table;
  EXPECT_EQ(DevicesTable(TJson::parse(R"({"devices": "none"})")),
            "Device  State  Last seen  Interval  Clock offset  Requests  Queued\n");
}

TEST(CtlOutput, RecordsShowTheMessageTypesName) {
  const TJson Records = TJson::parse(R"({"records": [
    {"Id": 12, "Time_Received": "T1", "Device_Id": 7, "Message_Type": 2, "Card_Id": "",
     "Session_Id": "S", "Peer_Address": "::1", "Params": "a=b"},
    {"Id": 11, "Time_Received": "T0", "Device_Id": 7, "Message_Type": 99, "Card_Id": "4411",
     "Session_Id": "S", "Peer_Address": "::1", "Params": ""}]})");
  EXPECT_EQ(RecordsTable(Records),
            "Id  Time  Device  Type       Card  Session  Peer  Params\n"
            "12  T1    7       I_Am_Here        S        ::1   a=b\n"
            "11  T0    7       99         4411  S        ::1   \n");
}

TEST(CtlOutput, NestedValuesAreNotFollowed) {
  EXPECT_EQ(ValueText(TJson::parse(R"({"a": 1, "b": [2], "c": {"d": 3}, "e": null})")),
            "a=1, b=[...], c={...}, e=-");
  // Deep enough to exhaust the stack of a reader that follows every level.
  const std::string Deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(FieldLines(TJson::parse("{\"Requests\": " + Deep + "}")), "Requests: [...]\n");
}

TEST(CtlOutput, ACommandInALine) {
  EXPECT_EQ(CommandStateLine(TJson::parse(R"({"Id": 12, "State": "queued",
    "Completed_Type": null})")),
            "command 12: queued\n");
  EXPECT_EQ(CommandStateLine(TJson::parse(R"({"Id": 12, "State": "failed",
    "Completed_Type": "User_Write_Data_Error"})")),
            "command 12: failed (User_Write_Data_Error)\n");
}

}  // namespace
}  // namespace portico::tools::ctl
