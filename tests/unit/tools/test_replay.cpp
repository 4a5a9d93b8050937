#include "protocol/reply_envelope_text.h"
#include "tests/unit/tools/tool_run.h"
#include "tools/device/device_command.h"
#include "tools/device/message_error.h"
#include "tools/device/replay_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace portico::tools {
namespace {

const std::string Get_Request =
    "GET /push?Session_Id=1&Card_Id=42 HTTP/1.1\r\nHost: old.example:8080\r\n"
    "User-Agent: dev\r\n\r\n";
// Content-Length 9 is the exact size of "Card_Id=7"; change one and the other must follow. The
// lower-case "host" shows that the header is found in any case and that its spelling is kept.
const std::string Post_Request =
    "POST /push HTTP/1.1\r\nhost: old.example\r\nX-Custom: Keep Me\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\nCard_Id=7";

// The path given here must not reach the output: a replayed request keeps its own, "/push".
TRequestTarget Target(const char* Host, const char* Port) { return {Host, Port, "/ignored"}; }

TEST(ReplayRequests, OnlyTheHostHeaderIsRewritten) {
  std::istringstream In(Get_Request + Post_Request);
  const std::vector<TReplayRequest> Requests =
      ReadReplayRequests(In, "morning.http", Target("127.0.0.1", "5001"));
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[0].Raw,
            "GET /push?Session_Id=1&Card_Id=42 HTTP/1.1\r\nHost: 127.0.0.1:5001\r\n"
            "User-Agent: dev\r\n\r\n");
  EXPECT_EQ(Requests[1].Raw,
            "POST /push HTTP/1.1\r\nhost: 127.0.0.1:5001\r\nX-Custom: Keep Me\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\n"
            "Card_Id=7");
  EXPECT_EQ(Requests[0].Number, 1u);
  EXPECT_EQ(Requests[1].Number, 2u);
  EXPECT_EQ(Requests[0].Offset, 0u);
  // Offsets count bytes of the capture, not of the rewritten requests. The new Host value is two
  // bytes shorter than the old one, so counting rewritten bytes would give a different number.
  EXPECT_EQ(Requests[1].Offset, Get_Request.size());
  EXPECT_EQ(Requests[1].File, "morning.http");
}

TEST(ReplayRequests, HostForms) {
  // Port 80 is the HTTP default and is left out of the header. An IPv6 address arrives without
  // brackets and gets them here, since its colons would otherwise run into the port.
  struct TCase {
    const char* Host;
    const char* Port;
    const char* Header;
  } Cases[] = {{"10.0.0.5", "80", "Host: 10.0.0.5\r\n"},
               {"::1", "5000", "Host: [::1]:5000\r\n"},
               {"server", "8080", "Host: server:8080\r\n"}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Header);
    std::istringstream In(Get_Request);
    const auto Requests = ReadReplayRequests(In, "f", Target(Case.Host, Case.Port));
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_NE(Requests[0].Raw.find(Case.Header), std::string::npos) << Requests[0].Raw;
  }
}

TEST(ReplayRequests, TornOrForeignCaptureNamesFileRequestAndOffset) {
  // The offset named is where the failing request begins, in portico-decode's words.
  const std::string Second = "day.http: request 2 (byte " + std::to_string(Get_Request.size());
  // Cutting three bytes leaves 6 of the 9 body bytes announced; the torn head lacks the empty line
  // that ends it. In both captures the first request is whole, yet the read fails as a whole.
  struct TCase {
    const char* Name;
    std::string Capture;
    std::string Expected;  // the message starts with it
  } Cases[] = {
      {"torn body", Get_Request + Post_Request.substr(0, Post_Request.size() - 3),
       Second + "): torn request: the capture ends inside its body (nothing was sent)"},
      {"torn head", Get_Request + "GET /x HTTP/1.1\r\nHost:",
       Second + "): torn request: the capture ends inside its head (nothing was sent)"},
      {"not HTTP", "hello world\r\n\r\n", "day.http: request 1 (byte 0): "},
      {"empty", "", "day.http: holds no request"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::istringstream In(Case.Capture);
    try {
      ReadReplayRequests(In, "day.http", Target("127.0.0.1", "5000"));
      ADD_FAILURE() << "read without an error";
    } catch (const TMessageError& E) {
      const std::string What = E.what();
      // Only the start is compared, so the "not HTTP" row leaves the parser's own reason open.
      EXPECT_EQ(What.rfind(Case.Expected, 0), 0u) << What;
    }
  }
}

// An envelope needs the session line, both braces on lines of their own and a line end after the
// last brace. Line ends may be CR LF or LF. An empty line between the braces is an empty command:
// "{\n\n}" yields one, while "{\r\n}" yields none.
TEST(ReplyEnvelopeText, ReadsTheCommandsOfAnEnvelope) {
  struct TCase {
    const char* Name;
    Text Reply;
    bool Is_Envelope;
    Text Session;
    std::vector<Text> Commands;
  } Cases[] = {
      {"two commands",
       u"<Session_Id>S1</>\r\n{\r\nOPEN 1\r\nBEEP\r\n}\r\n",
       true,
       u"S1",
       {u"OPEN 1", u"BEEP"}},
      {"none", u"<Session_Id></>\r\n{\r\n}\r\n", true, u"", {}},
      {"bare LF", u"<Session_Id>7</>\n{\n\n}\n", true, u"7", {u""}},
      {"fixed reply", u"<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>", false, u"", {}},
      {"last line end missing", u"<Session_Id>S</>\r\n{\r\n}", false, u"", {}},
      {"no braces", u"<Session_Id>S</>\r\nOPEN\r\n", false, u"", {}},
      {"hex text", u"0A1B2C", false, u"", {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const auto Envelope = ReadReplyEnvelope(Case.Reply);
    ASSERT_EQ(Envelope.has_value(), Case.Is_Envelope);
    if (!Envelope) continue;
    EXPECT_EQ(Envelope->Session_Id, Case.Session);
    EXPECT_EQ(Envelope->Commands, Case.Commands);
  }
}

// Tab and ESC are written as escapes, so a command cannot break the layout or drive the terminal
// (ESC [2J clears the screen). Backslashes are doubled to keep them apart from those escapes, and
// U+0130 is printed as its UTF-8 bytes C4 B0.
TEST(ReplyEnvelopeText, ShowsEachCommandOnOneEscapedLine) {
  TReplyEnvelope Envelope{u"S", {u"OPEN 1", u"A\tB\x1B[2J", u"C:\\x", u"\u0130"}};
  EXPECT_EQ(ShowReplyCommands(Envelope),
            "-- reply commands: 4 --\nOPEN 1\nA\\tB\\x1B[2J\nC:\\\\x\n\xC4\xB0\n");
}

// portico-device --replay, in process.
class DeviceReplayTest : public ::testing::Test {
 protected:
  // The process id keeps test programs that run at the same time from sharing a file.
  void SetUp() override {
    FPath = (std::filesystem::temp_directory_path() /
             ("portico-replay-" + std::to_string(::getpid()) + ".http"))
                .string();
  }
  void TearDown() override { std::filesystem::remove(FPath); }
  // Binary mode keeps CR LF and byte counts as given. The temporary stream closes at the end of
  // the statement, so the file is complete before Run reads it.
  void Write(const std::string& Bytes) { std::ofstream(FPath, std::ios::binary) << Bytes; }
  static test::TToolRun Run(std::vector<std::string> Args) {
    return test::RunEntry("portico-device", std::move(Args),
                          [](int Argc, const char* const* Argv, std::ostream& Out,
                             std::ostream& Err) { return RunDevice(Argc, Argv, Out, Err, false); });
  }
  std::string FPath;
};

TEST_F(DeviceReplayTest, DryRunWritesTheRetargetedRequestsInOrder) {
  // The extra CR LF between the two requests must not stop the reader or count as a request.
  Write(Get_Request + "\r\n" + Post_Request);
  const test::TToolRun R = Run({"--replay", FPath, "--dry-run", "--url", "http://127.0.0.1:9/"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  std::istringstream In(R.Out);
  // The output is read back with the target it was written for, so rewriting Host changes nothing.
  // The joined requests must then equal the output byte for byte, which leaves no room for
  // headings or separators.
  const auto Again = ReadReplayRequests(In, "out", Target("127.0.0.1", "9"));
  ASSERT_EQ(Again.size(), 2u);
  EXPECT_EQ(Again[0].Raw + Again[1].Raw, R.Out);
  EXPECT_NE(R.Out.find("Host: 127.0.0.1:9\r\n"), std::string::npos);
}

TEST_F(DeviceReplayTest, RefusesWhatItCannotReplay) {
  // The first 40 bytes of Post_Request are its request line (21) and its host line (19), so the
  // second request breaks off inside its head.
  Write(Get_Request + Post_Request.substr(0, 40));
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string Expected;
  } Cases[] = {
      {"torn capture", {"--replay", "@"}, "@: request 2 (byte "},
      {"missing file", {"--replay", "/nonexistent/x.http"}, "/nonexistent/x.http: "},
      {"message arguments", {"Card_Id=1", "--replay", "@"}, "would be ignored"},
      {"--form", {"--form", "multipart", "--replay", "@"}, "would be ignored"},
  };
  for (TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // "@" stands for the path of the capture. It is replaced in the row itself, which is why the
    // loop takes the cases by non-const reference.
    for (std::string& A : Case.Args)
      if (A == "@") A = FPath;
    Case.Args.push_back("--dry-run");
    const test::TToolRun R = Run(Case.Args);
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Out, "") << "nothing is sent or written";
    const std::string Expected =
        Case.Expected.starts_with('@') ? FPath + Case.Expected.substr(1) : Case.Expected;
    // The last two rows use the torn capture as well, yet must report the arguments that a replay
    // would ignore.
    EXPECT_NE(R.Err.find(Expected), std::string::npos) << R.Err;
  }
}

}  // namespace
}  // namespace portico::tools
