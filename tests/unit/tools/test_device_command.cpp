#include "tools/device/device_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "http/raw_request_reader.h"
#include "protocol/portico.h"
#include "tests/unit/tools/tool_run.h"

namespace portico::tools {
namespace {

using TRun = test::TToolRun;

TRun RunTool(std::vector<std::string> Args) {
  return test::RunEntry("portico-device", std::move(Args),
                        [](int Argc, const char* const* Argv, std::ostream& Out, std::ostream& Err) {
                          return RunDevice(Argc, Argv, Out, Err, false);
                        });
}

TEST(DeviceCommand, DryRunWritesOneParsableRequest) {
  const TRun R = RunTool({"--dry-run", "--url", "http://device-host:8123/in", "--form", "form",
                          "Session_Id=S", "door=1"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  const http::TCaptureReadResult Read = http::ReadCapturedRequests(R.Out);
  ASSERT_EQ(Read.Requests.size(), 1u);
  EXPECT_EQ(Read.Requests[0].Request.target(), "/in?door=1");
  EXPECT_EQ(Read.Requests[0].Request[boost::beast::http::field::host], "device-host:8123");
  EXPECT_EQ(Read.Requests[0].Request.body(), "Session_Id=S");
}

TEST(DeviceCommand, BadArgumentsExitWithTwoAndSayWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* err_part;
  } cases[] = {
      {"unknown form", {"--form", "xml"}, "unknown --form"},
      {"field without =", {"--dry-run", "Session_Id"}, "NAME=VALUE"},
      {"not an http URL", {"--url", "ftp://h/"}, "http://"},
      {"bad hex data", {"--dry-run", "Data=XY"}, "hexadecimal"},
      {"byte a block cannot carry", {"--dry-run", "--form", "block", "Data=3D"}, "cannot travel"},
      {"zero connections", {"--count", "5", "--concurrency", "0"}, "--concurrency"},
      {"unknown code page", {"--codepage", "NO-SUCH", "--dry-run"}, "code page"},
      {"unknown option", {"--frobnicate"}, "frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun R = RunTool(c.args);
    EXPECT_EQ(R.Status, 2);
    EXPECT_NE(R.Err.find(c.err_part), std::string::npos) << R.Err;
  }
}

TEST(DeviceCommand, DeciphersAnEncipheredReplyEnvelope) {
  TPortico Server(u"şifre", true);
  Server.Params.Session_Id = u"S-1";
  Server.Add_Command(u"OPEN 2");
  const std::string Hex = ToUtf8(Server.Get_Sent_Data());

  const auto Envelope = DecipherReply(Hex + "\r\n", u"şifre");
  ASSERT_TRUE(Envelope.has_value());
  EXPECT_EQ(*Envelope, u"<Session_Id>S-1</>\r\n{\r\nOPEN 2\r\n}\r\n");
  EXPECT_FALSE(DecipherReply(Hex, u"other"));
  EXPECT_FALSE(DecipherReply("<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>", u"şifre"));
  EXPECT_FALSE(DecipherReply("", u"şifre"));
}

}  // namespace
}  // namespace portico::tools
