// The device and command routes called as the page's route table calls them: a table of
// requests and the statuses and reasons they get (a bad Id, bodies of every wrong shape,
// each of the queue's refusals, a peer: device, a server without a roster or a queue),
// the JSON of a device and of a command key by key, and the command's wait answered once
// it is settled, at once when it is already, and taken back.
#include "app/api/device_routes.h"
#include "web/api_route.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace portico::app {
namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

// Wires a roster and a command queue into a route table and calls the handlers directly, with no
// server or socket between. A request goes through Call, which picks the route and builds what the
// handler reads; the response comes back as a value, and Error takes the reason out of a refusal.
// The routes reach Roster and Queue by pointer, so what Seen or QueueOne puts in directly is what
// the next request finds. State stays from one request to the next within a test, which makes the
// order of calls matter, while GoogleTest builds a new fixture for each test.
class DeviceRoutesTest : public ::testing::Test {
 protected:
  DeviceRoutesTest() {
    devices::TRosterOptions Options;
    // Nothing merges observations in the background, so a test decides through Tick when the
    // roster changes and its answers do not depend on timing.
    Options.Own_Thread = false;
    Roster = std::make_unique<devices::TDeviceRoster>(Options, nullptr);
    // The routes keep working on these two objects after the constructor, so neither may be
    // replaced later in a test.
    Routes = DeviceRoutes({Roster.get(), &Queue});
  }

  // A heartbeat of Device_Id (0: known by its address) from Peer, merged at once.
  void Seen(std::uint32_t Device_Id, std::string Peer = "127.0.0.1") {
    devices::TDeviceObservation Seen;
    Seen.Device_Id = Device_Id;
    Seen.Peer_Address = std::move(Peer);
    Seen.Time_Received = Now;
    Seen.Message_Type = 2;  // I_Am_Here
    Seen.Session_Id = "S-1";
    Roster->Observe(std::move(Seen));
    // With the roster's own thread off, this call is what merges the observation; a GET right
    // after Seen relies on it.
    Roster->Tick(Now);
  }

  // Takes the table as a parameter so that a test can also call routes built without a roster or
  // queue; the other overload passes the fixture's own.
  web::TWebResponse Call(std::vector<web::TApiRoute>& Table, std::string_view Method,
                         std::string_view Target, std::string_view Body = {}) {
    // Only the part before the '?' is matched: "/api/commands/1/wait?timeout=301" gives the path
    // "/api/commands/1/wait" and the query "timeout=301". Without a '?', find gives npos and
    // substr takes the whole target.
    const auto Question = Target.find('?');
    const std::string_view Path = Target.substr(0, Question);
    std::string Id;
    const web::TApiRoute* Route = web::FindRoute(Table, Method, Path, Id);
    // A target that no route takes fails the test here, and the empty response lets a table go on
    // to its next row instead of calling through a null pointer.
    if (!Route) {
      ADD_FAILURE() << "no route for " << Method << " " << Target;
      return {};
    }
    web::TWebRequest Request;
    Request.Method = Method;
    Request.Target = Target;
    Request.Peer_Address = "::1";
    // Request and Id are locals that live until the handler returns. A response used later, such
    // as a wait, therefore cannot lean on them.
    const web::TApiCall Api_Call{
        Request, Id, Question == std::string_view::npos ? "" : Target.substr(Question + 1), Body};
    return Route->Handler(Api_Call);
  }
  web::TWebResponse Call(std::string_view Method, std::string_view Target,
                         std::string_view Body = {}) {
    return Call(Routes, Method, Target, Body);
  }

  // The error of a refusal; empty when the body holds none.
  static std::string Error(const web::TWebResponse& Response) {
    // The false turns off exceptions: a body that is not JSON, such as the empty one of a 204,
    // parses to a discarded value, which is no object and so gives an empty error.
    const auto Parsed = ordered_json::parse(Response.Body, nullptr, false);
    return Parsed.is_object() && Parsed.contains("error") ? Parsed["error"].get<std::string>()
                                                          : std::string();
  }

  // Queues straight into the queue, past the routes, and reads the Id without looking for a
  // refusal. Keep to two waiting commands a device, since the fixture's cap refuses a third.
  std::uint64_t QueueOne(std::uint32_t Device_Id = 7) {
    commands::TCommandRequest Request;
    Request.Device_Id = Device_Id;
    Request.Command = "OPEN 1";
    Request.Time = Now;
    return Queue.Queue(Request).Command->Id;
  }

  // A fixed time, so that the times written in JSON can be compared as text.
  const std::chrono::system_clock::time_point Now =
      std::chrono::system_clock::time_point(std::chrono::seconds(1800000000));
  std::unique_ptr<devices::TDeviceRoster> Roster;
  // Built by a lambda because the cap must be set before the queue is constructed in place.
  commands::TCommandQueue Queue{[] {
    commands::TCommandQueueOptions Options;
    // Low enough for a table to reach the refusal with its third command.
    Options.Max_Per_Device = 2;
    return Options;
  }()};
  // Declared after Roster and Queue, hence destroyed before them: the routes never outlive what
  // they point to.
  std::vector<web::TApiRoute> Routes;
};

TEST_F(DeviceRoutesTest, EachRequestGetsItsStatusAndReason) {
  // One device known by its Device_Id and one only by its address, which the paths name as
  // peer:10.0.0.5.
  Seen(7);
  Seen(0, "10.0.0.5");
  // The rows run in order on one fixture and build on each other. The two accepted commands for
  // device 9 become Ids 1 and 2 and fill its cap, so the third gets 429; later rows read command 1
  // and cancel command 2 twice, 200 and then 409. Device 7 is forgotten only at the end, and its
  // refused bodies queue nothing. A new row that queues, cancels or forgets can change the rows
  // after it.
  struct {
    const char* Name;
    const char* Method;
    const char* Target;
    const char* Body;
    unsigned Status;
    const char* Reason;  // found in the error; "" for a success
  } Cases[] = {
      {"the devices", "GET", "/api/devices", "", 200, ""},
      {"a device by Device_Id", "GET", "/api/devices/7", "", 200, ""},
      {"a device by address", "GET", "/api/devices/peer:10.0.0.5", "", 200, ""},
      {"an unknown device", "GET", "/api/devices/8", "", 404, "no device 8"},
      {"an unknown address", "GET", "/api/devices/peer:10.0.0.6", "", 404, "no device"},
      {"Device_Id 0", "GET", "/api/devices/0", "", 400, "Device_Id"},
      {"a leading zero", "GET", "/api/devices/07", "", 400, "Device_Id"},
      {"past 32 bits", "GET", "/api/devices/4294967296", "", 400, "Device_Id"},
      {"not a name", "GET", "/api/devices/seven", "", 400, "peer:ADDRESS"},
      {"forget an unknown device", "DELETE", "/api/devices/9", "", 404, "no device 9"},
      {"commands of a device not seen", "GET", "/api/devices/9/commands", "", 200, ""},
      {"commands of a peer: device", "GET", "/api/devices/peer:10.0.0.5/commands", "", 409,
       "cannot be given commands"},
      {"queue for a peer: device", "POST", "/api/devices/peer:10.0.0.5/commands",
       R"({"Command":"OPEN 1"})", 409, "cannot be given commands"},
      {"queue for a bad name", "POST", "/api/devices/x/commands", R"({"Command":"OPEN 1"})", 400,
       "Device_Id"},
      {"queue", "POST", "/api/devices/9/commands", R"({"Command":"OPEN 1"})", 201, ""},
      {"queue with every member", "POST", "/api/devices/9/commands",
       R"({"Command":"OPEN 2","Process_Id":42,"Timeout":60,"Resends":3})", 201, ""},
      {"past the device's cap", "POST", "/api/devices/9/commands", R"({"Command":"OPEN 3"})", 429,
       "device 9"},
      {"no body", "POST", "/api/devices/7/commands", "", 400, "not JSON"},
      {"not JSON", "POST", "/api/devices/7/commands", "{Command: 1}", 400, "not JSON"},
      {"not an object", "POST", "/api/devices/7/commands", R"(["OPEN 1"])", 400, "JSON object"},
      {"no Command", "POST", "/api/devices/7/commands", R"({"Process_Id":1})", 400,
       "needs Command"},
      {"Command a number", "POST", "/api/devices/7/commands", R"({"Command":1})", 400,
       "Command takes a string"},
      {"Command null", "POST", "/api/devices/7/commands", R"({"Command":null})", 400,
       "Command takes a string"},
      {"an unknown member", "POST", "/api/devices/7/commands", R"({"Command":"A","Colour":1})", 400,
       "unknown member \"Colour\""},
      {"a member in another case", "POST", "/api/devices/7/commands", R"({"command":"A"})", 400,
       "unknown member"},
      {"Process_Id a string", "POST", "/api/devices/7/commands",
       R"({"Command":"A","Process_Id":"42"})", 400, "Process_Id takes an integer"},
      {"Process_Id negative", "POST", "/api/devices/7/commands",
       R"({"Command":"A","Process_Id":-1})", 400, "Process_Id takes an integer"},
      {"Process_Id past 32 bits", "POST", "/api/devices/7/commands",
       R"({"Command":"A","Process_Id":4294967296})", 400, "Process_Id takes an integer"},
      {"Process_Id with a fraction", "POST", "/api/devices/7/commands",
       R"({"Command":"A","Process_Id":4.5})", 400, "Process_Id takes an integer"},
      {"Timeout a float", "POST", "/api/devices/7/commands", R"({"Command":"A","Timeout":30.0})",
       400, "Timeout takes an integer"},
      {"Timeout a boolean", "POST", "/api/devices/7/commands", R"({"Command":"A","Timeout":true})",
       400, "Timeout takes an integer"},
      {"Timeout past 64 bits", "POST", "/api/devices/7/commands",
       R"({"Command":"A","Timeout":99999999999999999999})", 400, "Timeout takes an integer"},
      {"Timeout 0", "POST", "/api/devices/7/commands", R"({"Command":"A","Timeout":0})", 400,
       "Timeout 0"},
      {"Timeout past a day", "POST", "/api/devices/7/commands",
       R"({"Command":"A","Timeout":86401})", 400, "Timeout 86401"},
      {"Resends negative", "POST", "/api/devices/7/commands", R"({"Command":"A","Resends":-1})",
       400, "Resends -1"},
      {"Resends past 100", "POST", "/api/devices/7/commands", R"({"Command":"A","Resends":101})",
       400, "Resends 101"},
      {"two lines", "POST", "/api/devices/7/commands", R"({"Command":"A\nB"})", 400, ""},
      {"a character ISO-8859-9 lacks", "POST", "/api/devices/7/commands", R"({"Command":"\u20ac"})",
       400, ""},
      {"a command", "GET", "/api/commands/1", "", 200, ""},
      {"an unknown command", "GET", "/api/commands/999", "", 404, "no command 999"},
      {"command Id 0", "GET", "/api/commands/0", "", 400, "number from 1"},
      {"command Id not a number", "GET", "/api/commands/one", "", 400, "number from 1"},
      {"cancel", "DELETE", "/api/commands/2", "", 200, ""},
      {"cancel again", "DELETE", "/api/commands/2", "", 409, ""},
      {"cancel an unknown command", "DELETE", "/api/commands/999", "", 404, ""},
      {"wait for an unknown command", "GET", "/api/commands/999/wait", "", 404, "no command 999"},
      {"wait past 300 s", "GET", "/api/commands/1/wait?timeout=301", "", 400, "timeout"},
      {"wait for a negative time", "GET", "/api/commands/1/wait?timeout=-1", "", 400, "timeout"},
      {"wait with a filter", "GET", "/api/commands/1/wait?device_id=7", "", 400, "unknown"},
      {"forget a device", "DELETE", "/api/devices/7", "", 204, ""},
      {"forgotten", "GET", "/api/devices/7", "", 404, "no device 7"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const web::TWebResponse Response = Call(C.Method, C.Target, C.Body);
    EXPECT_EQ(Response.Status, C.Status) << Response.Body;
    if (C.Status >= 400) {
      // Checked apart from the reason, because find("") succeeds on any text: a row with a status
      // from 400 and the reason "", such as "two lines", must still give some error.
      EXPECT_NE(Error(Response), "") << Response.Body;
      EXPECT_NE(Error(Response).find(C.Reason), std::string::npos) << Response.Body;
    }
  }
}

TEST_F(DeviceRoutesTest, WithoutARosterOrAQueueTheRoutesSaySo) {
  std::vector<web::TApiRoute> Bare = DeviceRoutes({});
  // The Ids and the body are well formed, so the 503 can only come from what the table was built
  // without, not from a fault in the request.
  const char* Targets[][2] = {
      {"GET", "/api/devices"},
      {"GET", "/api/devices/7"},
      {"DELETE", "/api/devices/7"},
      {"GET", "/api/devices/7/commands"},
      {"POST", "/api/devices/7/commands"},
      {"GET", "/api/commands/1"},
      {"DELETE", "/api/commands/1"},
      {"GET", "/api/commands/1/wait"},
  };
  for (const auto& [Method, Target] : Targets) {
    SCOPED_TRACE(std::string(Method) + " " + Target);
    const web::TWebResponse Response = Call(Bare, Method, Target, R"({"Command":"A"})");
    EXPECT_EQ(Response.Status, 503u);
    EXPECT_NE(Error(Response), "");
  }
}

// Parsing into ordered_json keeps the keys in the order of the body; nlohmann's plain json would
// sort them, and the comparisons with the lists below would say nothing of the order written.
TEST_F(DeviceRoutesTest, ADeviceAndACommandAreWrittenKeyByKeyInTheirOrder) {
  Seen(7);
  const web::TWebResponse Queued =
      Call("POST", "/api/devices/7/commands", R"({"Command":"OPEN 1","Process_Id":42})");
  ASSERT_EQ(Queued.Status, 201u);
  const auto Command = ordered_json::parse(Queued.Body);
  std::vector<std::string> Keys;
  for (const auto& [Key, Value] : Command.items()) Keys.push_back(Key);
  EXPECT_EQ(Keys, (std::vector<std::string>{
                      "Id", "Device_Id", "Command", "Process_Id", "Timeout", "Resends",
                      "Resends_Left", "State", "Queued_By", "Queued", "Sent", "Sent_In",
                      "Completed", "Completed_By", "Completed_Type", "Cancelled", "Expired"}));
  EXPECT_EQ(Command["Queued_By"], "::1");  // the client's address
  EXPECT_EQ(Command["Process_Id"], 42);
  EXPECT_EQ(Command["State"], "queued");
  EXPECT_TRUE(Command["Sent"].is_null());

  const auto Device = ordered_json::parse(Call("GET", "/api/devices/7").Body);
  Keys.clear();
  for (const auto& [Key, Value] : Device.items()) Keys.push_back(Key);
  EXPECT_EQ(Keys, (std::vector<std::string>{
                      "Device", "Device_Id", "State", "First_Seen", "Last_Seen", "Peer_Address",
                      "Peer_Since", "Requests", "Session_Id", "Undeciphered", "Last_Heartbeat",
                      "Heartbeat_Interval", "Clock_Offset", "Queued_Commands"}));
  EXPECT_EQ(Device["Device"], "7");
  // The single heartbeat from Seen, of Message_Type 2, counted under its name.
  EXPECT_EQ(Device["Requests"], ordered_json({{"I_Am_Here", 1}}));
  EXPECT_EQ(Device["Queued_Commands"], 1);
  // The fixture's Now: 1800000000 s is 20833 days and 28800 s, which is 08:00 UTC on the last day.
  EXPECT_EQ(Device["Last_Seen"], "2027-01-15T08:00:00.000Z");
  // One heartbeat has no earlier one to measure an interval from.
  EXPECT_TRUE(Device["Heartbeat_Interval"].is_null());

  // An untagged command has a null Process_Id, a tag of 0 too.
  const auto Untagged = ordered_json::parse(
      Call("POST", "/api/devices/7/commands", R"({"Command":"B","Process_Id":0})").Body);
  // This command is the second waiting for device 7, which fills its cap; one more in this test
  // would be refused.
  EXPECT_TRUE(Untagged["Process_Id"].is_null());
}

TEST_F(DeviceRoutesTest, ACommandsWaitIsAnsweredOnceItIsSettledAndCanBeTakenBack) {
  const std::uint64_t Id = QueueOne();
  const std::uint64_t Other = QueueOne();
  // The optional tells a wait not answered yet from one answered with any response.
  struct TAnswer {
    std::optional<web::TWebResponse> Response;
  };
  // Asks for the wait and starts it, as a server would, and returns the function that takes it
  // back. The callback writes through a reference, so the TAnswer must outlive the wait; the
  // response itself is gone when this returns.
  const auto Start = [&](std::uint64_t Command, TAnswer& Answer) {
    web::TWebResponse Response =
        Call("GET", "/api/commands/" + std::to_string(Command) + "/wait?timeout=5");
    EXPECT_TRUE(Response.Wait.has_value());
    // Checks only that the query's value is carried in the response; nothing in this test lets the
    // 5 s run out.
    EXPECT_EQ(Response.Wait->Timeout, 5s);
    return Response.Wait->Start([&Answer](web::TWebResponse Given) { Answer.Response = Given; });
  };
  TAnswer First, Taken_Back;
  const auto Take_First_Back = Start(Id, First);
  const auto Take_Other_Back = Start(Other, Taken_Back);
  // Both commands are still queued, so starting a wait gives no answer by itself.
  EXPECT_FALSE(First.Response);
  Take_Other_Back();  // the client went
  ASSERT_TRUE(Queue.Cancel(Other));
  EXPECT_FALSE(Taken_Back.Response) << "a wait taken back is not answered";
  // The answer is looked for right after this call, so settling must run the callback before
  // Cancel returns.
  ASSERT_TRUE(Queue.Cancel(Id));
  ASSERT_TRUE(First.Response);
  // The status speaks of the wait, not of the command's fate: a cancelled command is still a 200,
  // with its state in the body.
  EXPECT_EQ(First.Response->Status, 200u);
  EXPECT_EQ(ordered_json::parse(First.Response->Body)["State"], "cancelled");
  Take_First_Back();  // after its answer: nothing

  TAnswer Already;
  // The callback runs inside Start here, before there is a function to take the wait back, so the
  // returned one is dropped.
  Start(Id, Already);
  ASSERT_TRUE(Already.Response) << "a command settled already is answered at once";
  EXPECT_EQ(ordered_json::parse(Already.Response->Body)["Id"], Id);
}

}  // namespace
}  // namespace portico::app
