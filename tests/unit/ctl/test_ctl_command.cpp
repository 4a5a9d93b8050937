#include "fake_api_server.h"
#include "temporary_file.h"
#include "terminal_safe.h"
#include "tools/ctl/ctl_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace portico::tools::ctl {
namespace {

using test::TCannedAnswer;
using test::TFakeApiServer;

struct TRun {
  int Status = 0;
  std::string Out;
  std::string Err;
};

// Runs portico-ctl against Url with Args, as its main would with PORTICO_TOKEN's value.
TRun RunAgainst(const std::string& Url, std::vector<std::string> Args,
                const char* Token_Variable = nullptr) {
  Args.insert(Args.begin(), {"portico-ctl", "--url", Url});
  std::vector<const char*> Argv;
  for (const std::string& A : Args) Argv.push_back(A.c_str());
  std::ostringstream Out;
  std::ostringstream Err;
  TRun R;
  R.Status = RunCtl(static_cast<int>(Argv.size()), Argv.data(), Out, Err, Token_Variable);
  R.Out = Out.str();
  R.Err = Err.str();
  return R;
}

const std::string Device_7 =
    R"({"Device":"7","Device_Id":7,"State":"online","Last_Seen":"2027-01-04T10:02:11.480Z",)"
    R"("Requests":{"I_Am_Here":140},"Heartbeat_Interval":20.0,"Clock_Offset":1.5,)"
    R"("Queued_Commands":1})";
const std::string Record_5 =
    R"({"Id":5,"Time_Received":"2027-01-04T10:00:00.000Z","Device_Id":7,"Message_Type":1,)"
    R"("Card_Id":"4411","Session_Id":"S-1","Peer_Address":"127.0.0.1","Params":""})";

std::string CommandJson(const char* State) {
  return std::string(R"({"Id":12,"Device_Id":7,"Command":"OPEN 1","State":")") + State +
         R"(","Completed_Type":null})";
}

TEST(CtlCommand, ExitStatusSaysWhetherWhatWasAskedHappened) {
  struct {
    const char* Name;
    std::map<std::string, TCannedAnswer> Answers;
    std::vector<std::string> Args;
    int Status;
    const char* Out;  // found in standard output
    const char* Err;  // found in standard error ("" : standard error is empty)
  } Cases[] = {
      {"devices",
       {{"GET /api/devices", {200, "{\"devices\":[" + Device_7 + "]}"}}},
       {"devices"},
       0,
       "7       online",
       ""},
      {"device",
       {{"GET /api/devices/7", {200, Device_7}}},
       {"device", "7"},
       0,
       "Heartbeat_Interval: 20.0",
       ""},
      {"unknown device",
       {},
       {"device", "9"},
       1,
       "",
       "404 Not Found: no such route in the test server"},
      {"forget",
       {{"DELETE /api/devices/7", {204, ""}}},
       {"forget", "7"},
       0,
       "device 7 forgotten",
       ""},
      {"records",
       {{"GET /api/records", {200, "{\"records\":[" + Record_5 + "],\"more\":false}"}}},
       {"records"},
       0,
       "5   2027-01-04T10:00:00.000Z  7       Read_Card",
       ""},
      {"records, more to come",
       {{"GET /api/records", {200, "{\"records\":[" + Record_5 + "],\"more\":true}"}}},
       {"records"},
       0,
       "Read_Card",
       "--before 5"},
      {"a filter the server refuses",
       {{"GET /api/records", {400, R"({"error":"parameter from takes a UTC time"})"}}},
       {"records", "--from", "yesterday"},
       1,
       "",
       "parameter from takes a UTC time"},
      {"wait answered",
       {{"GET /api/wait", {200, "{\"record\":" + Record_5 + "}"}}},
       {"wait"},
       0,
       "Card_Id:       4411",
       ""},
      {"wait timed out",
       {{"GET /api/wait", {408, R"({"error":"no record in time"})"}}},
       {"wait", "--timeout", "2"},
       1,
       "",
       "no record matched within 2 s"},
      {"queue",
       {{"POST /api/devices/7/commands", {201, CommandJson("queued")}}},
       {"queue", "7", "OPEN 1"},
       0,
       "command 12: queued",
       ""},
      {"queue refused",
       {{"POST /api/devices/7/commands", {400, R"({"error":"the command is not one line"})"}}},
       {"queue", "7", "OPEN 1"},
       1,
       "",
       "400 Bad Request: the command is not one line"},
      {"queue for a peer device",
       {{"POST /api/devices/peer:::1/commands", {409, R"({"error":"a peer: device"})"}}},
       {"queue", "peer:::1", "OPEN 1"},
       1,
       "",
       "409 Conflict: a peer: device"},
      {"queue full",
       {{"POST /api/devices/7/commands", {429, R"({"error":"1000 queued for the device"})"}}},
       {"queue", "7", "OPEN 1"},
       1,
       "",
       "1000 queued for the device"},
      {"queue and wait: completed",
       {{"POST /api/devices/7/commands", {201, CommandJson("queued")}},
        {"GET /api/commands/12/wait", {200, CommandJson("completed")}}},
       {"queue", "7", "OPEN 1", "--wait"},
       0,
       "command 12: completed",
       ""},
      {"queue and wait: failed",
       {{"POST /api/devices/7/commands", {201, CommandJson("queued")}},
        {"GET /api/commands/12/wait", {200, CommandJson("failed")}}},
       {"queue", "7", "OPEN 1", "--wait"},
       1,
       "command 12: failed",
       ""},
      {"queue and wait: expired",
       {{"POST /api/devices/7/commands", {201, CommandJson("queued")}},
        {"GET /api/commands/12/wait", {200, CommandJson("expired")}}},
       {"queue", "7", "OPEN 1", "--wait"},
       1,
       "command 12: expired",
       ""},
      {"queue and wait: cancelled",
       {{"POST /api/devices/7/commands", {201, CommandJson("queued")}},
        {"GET /api/commands/12/wait", {200, CommandJson("cancelled")}}},
       {"queue", "7", "OPEN 1", "--wait"},
       1,
       "command 12: cancelled",
       ""},
      {"queue and wait: timed out",
       {{"POST /api/devices/7/commands", {201, CommandJson("sent")}},
        {"GET /api/commands/12/wait", {408, R"({"error":"not yet"})"}}},
       {"queue", "7", "OPEN 1", "--wait", "--wait-timeout", "3"},
       1,
       "command 12: sent",
       "command 12 did not end within 3 s"},
      {"command",
       {{"GET /api/commands/12", {200, CommandJson("sent")}}},
       {"command", "12"},
       0,
       "State:          sent",
       ""},
      {"cancel",
       {{"DELETE /api/commands/12", {200, CommandJson("cancelled")}}},
       {"cancel", "12"},
       0,
       "command 12: cancelled",
       ""},
      {"cancel too late",
       {{"DELETE /api/commands/12", {409, R"({"error":"the command is on its way"})"}}},
       {"cancel", "12"},
       1,
       "",
       "the command is on its way"},
      {"a server failure",
       {{"GET /api/devices", {500, R"({"error":"the store is gone"})"}}},
       {"devices"},
       1,
       "",
       "500 Internal Server Error: the store is gone"},
      {"a refusal without JSON",
       {{"GET /api/devices", {503, "busy"}}},
       {"devices"},
       1,
       "",
       "503 Service Unavailable: Service Unavailable"},
      {"no token",
       {{"GET /api/devices", {401, R"({"error":"this needs the page's token"})"}}},
       {"devices"},
       2,
       "",
       "pass it with --token-file FILE or in PORTICO_TOKEN"},
      {"an answer that is not JSON",
       {{"GET /api/devices", {200, "<html>hello</html>"}}},
       {"devices"},
       2,
       "",
       "is not the API's JSON"},
      {"--json prints the answer as it came",
       {{"GET /api/devices", {200, "{\"devices\":[" + Device_7 + "]}\n"}}},
       {"--json", "devices"},
       0,
       R"({"devices":[{"Device":"7","Device_Id":7,)",
       ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TFakeApiServer Server(C.Answers);
    const TRun R = RunAgainst(Server.Url(), C.Args);
    EXPECT_EQ(R.Status, C.Status) << R.Err;
    EXPECT_NE(R.Out.find(C.Out), std::string::npos) << R.Out;
    if (*C.Err == '\0')
      EXPECT_EQ(R.Err, "");
    else
      EXPECT_NE(R.Err.find(C.Err), std::string::npos) << R.Err;
    EXPECT_TRUE(test::IsTerminalSafe(R.Out));
    EXPECT_TRUE(test::IsTerminalSafe(R.Err));
  }
}

TEST(CtlCommand, JsonOutputIsOneObjectALineForEachAnswer) {
  const TFakeApiServer Server({{"POST /api/devices/7/commands", {201, CommandJson("queued")}},
                               {"GET /api/commands/12/wait", {200, CommandJson("completed")}}});
  const TRun R = RunAgainst(Server.Url(), {"queue", "7", "OPEN 1", "--wait", "--json"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Out, CommandJson("queued") + "\n" + CommandJson("completed") + "\n");
}

TEST(CtlCommand, ANoServerIsAConnectionErrorThatSaysWhatFailed) {
  const std::string Url = test::ClosedPortUrl();
  const TRun R = RunAgainst(Url, {"devices"});
  EXPECT_EQ(R.Status, 2);
  EXPECT_EQ(R.Err, "portico-ctl: cannot connect to " + Url.substr(7) + ": Connection refused\n");
  EXPECT_EQ(R.Out, "");
}

TEST(CtlCommand, OutputThatCannotBeWrittenIsAFailure) {
  const TFakeApiServer Server({{"GET /api/devices", {200, R"({"devices":[]})"}}});
  const std::string Url = Server.Url();
  const char* const Argv[] = {"portico-ctl", "--url", Url.c_str(), "devices"};
  std::ostream Lost(nullptr);  // as standard output on a full disk: every write fails
  std::ostringstream Err;
  EXPECT_EQ(RunCtl(4, Argv, Lost, Err, nullptr), 2);
  EXPECT_EQ(Err.str(), "portico-ctl: cannot write standard output\n");
}

TEST(CtlCommand, SendsWhatTheCommandLineAsksFor) {
  const TFakeApiServer Server({{"POST /api/devices/7/commands", {201, CommandJson("queued")}},
                               {"GET /api/commands/12/wait", {200, CommandJson("completed")}},
                               {"GET /api/wait", {200, "{\"record\":" + Record_5 + "}"}},
                               {"GET /api/devices/peer:::1", {200, Device_7}}});
  ASSERT_EQ(
      RunAgainst(Server.Url(), {"queue", "7", "SAY \"hi\\\"", "--process-id", "42", "--timeout",
                                "60", "--resends", "2", "--wait", "--wait-timeout", "20"})
          .Status,
      0);
  ASSERT_EQ(RunAgainst(Server.Url(),
                       {"wait", "--type", "completed", "--session", "S 1&x=y", "--timeout", "0"})
                .Status,
            0);
  ASSERT_EQ(RunAgainst(Server.Url(), {"device", "peer:::1"}).Status, 0);
  const std::vector<test::TReadRequest> Requests = Server.Requests();
  ASSERT_EQ(Requests.size(), 4u);
  EXPECT_EQ(Requests[0].Method, "POST");
  EXPECT_EQ(Requests[0].Target, "/api/devices/7/commands");
  EXPECT_EQ(Requests[0].Body,
            R"({"Command":"SAY \"hi\\\"","Process_Id":42,"Timeout":60,"Resends":2})");
  EXPECT_EQ(Requests[1].Target, "/api/commands/12/wait?timeout=20");
  EXPECT_EQ(Requests[2].Target, "/api/wait?session_id=S%201%26x%3Dy&message_type=4&timeout=0");
  EXPECT_EQ(Requests[3].Target, "/api/devices/peer:::1");
}

using TTokenFile = test::TTemporaryFile;

TEST(CtlCommand, TheTokenComesFromTheFileOrTheEnvironmentOnEveryRequest) {
  const TTokenFile File("file-token\n");
  struct {
    const char* Name;
    std::vector<std::string> Args;
    const char* Variable;
    const char* Authorization;
  } Cases[] = {
      {"none", {"devices"}, nullptr, ""},
      {"from PORTICO_TOKEN", {"devices"}, "env-token", "Bearer env-token"},
      {"from --token-file", {"--token-file", File.Path(), "devices"}, nullptr, "Bearer file-token"},
      {"the file wins", {"devices", "--token-file", File.Path()}, "env-token", "Bearer file-token"},
      {"on a change too", {"forget", "7"}, "env-token", "Bearer env-token"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TFakeApiServer Server(
        {{"GET /api/devices", {200, R"({"devices":[]})"}}, {"DELETE /api/devices/7", {204, ""}}});
    const TRun R = RunAgainst(Server.Url(), C.Args, C.Variable);
    EXPECT_EQ(R.Status, 0) << R.Err;
    const auto Requests = Server.Requests();
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].Authorization, C.Authorization);
  }
}

TEST(CtlCommand, ATokenOnTheCommandLineIsRefusedAndNothingIsSent) {
  for (const auto& Args : {std::vector<std::string>{"--token", "abc", "devices"},
                           std::vector<std::string>{"devices", "--token=abc"},
                           std::vector<std::string>{"queue", "7", "X", "--token", "abc"}}) {
    const TFakeApiServer Server({{"GET /api/devices", {200, R"({"devices":[]})"}}});
    const TRun R = RunAgainst(Server.Url(), Args, "env-token");
    EXPECT_EQ(R.Status, 2);
    EXPECT_NE(R.Err.find("--token-file FILE or in PORTICO_TOKEN"), std::string::npos) << R.Err;
    EXPECT_TRUE(Server.Requests().empty());
  }
}

TEST(CtlCommand, AnUnusableTokenStopsTheRunBeforeAnythingIsSent) {
  const TFakeApiServer Server({{"GET /api/devices", {200, R"({"devices":[]})"}}});
  const TRun Missing = RunAgainst(Server.Url(), {"--token-file", "/nonexistent/token", "devices"});
  EXPECT_EQ(Missing.Status, 2);
  EXPECT_NE(Missing.Err.find("/nonexistent/token"), std::string::npos) << Missing.Err;
  const TRun Injected = RunAgainst(Server.Url(), {"devices"}, "abc\r\nX-Admin: 1");
  EXPECT_EQ(Injected.Status, 2);
  EXPECT_NE(Injected.Err.find("PORTICO_TOKEN"), std::string::npos) << Injected.Err;
  EXPECT_TRUE(Server.Requests().empty());
}

TEST(CtlCommand, AWrongTokenIsToldApartFromAMissingOne) {
  const TFakeApiServer Server({{"GET /api/devices", {401, R"({"error":"wrong token"})"}}});
  const TRun R = RunAgainst(Server.Url(), {"devices"}, "stale");
  EXPECT_EQ(R.Status, 2);
  EXPECT_NE(R.Err.find("wrong token"), std::string::npos) << R.Err;
  EXPECT_NE(R.Err.find("not this server's"), std::string::npos) << R.Err;
}

TEST(CtlCommand, HostileTextFromTheServerIsEscapedInTextOutput) {
  std::string Hostile;
  for (const char C : test::Hostile_Session) {
    // As JSON carries it: the controls escaped, the rest as UTF-8.
    if (static_cast<unsigned char>(C) < 0x20) {
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\u%04x", static_cast<unsigned char>(C));
      Hostile += Escape;
    } else {
      Hostile += C;
    }
  }
  const std::string Record = R"({"Id":5,"Device_Id":7,"Message_Type":1,"Session_Id":")" + Hostile +
                             R"(","Params":")" + Hostile + "\"}";
  const TFakeApiServer Server(
      {{"GET /api/records", {200, "{\"records\":[" + Record + "],\"more\":false}"}},
       {"GET /api/wait", {200, "{\"record\":" + Record + "}"}},
       {"GET /api/devices/7", {404, "{\"error\":\"" + Hostile + "\"}"}}});
  for (const auto& Args : {std::vector<std::string>{"records"}, std::vector<std::string>{"wait"},
                           std::vector<std::string>{"device", "7"}}) {
    SCOPED_TRACE(Args[0]);
    const TRun R = RunAgainst(Server.Url(), Args);
    EXPECT_TRUE(test::IsTerminalSafe(R.Out));
    EXPECT_TRUE(test::IsTerminalSafe(R.Err));
    EXPECT_NE((R.Out + R.Err).find("forged\\x1B[2J"), std::string::npos) << R.Out << R.Err;
  }
}

}  // namespace
}  // namespace portico::tools::ctl
