#include "http/capture_reader.h"
#include "protocol/portico.h"
#include "protocol/reply_envelope_text.h"
#include "tests/unit/tools/tool_run.h"
#include "text/version.h"
#include "tools/device/device_command.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <csignal>
#include <future>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace portico::tools {
namespace {

using TRun = test::TToolRun;

TRun RunTool(std::vector<std::string> Args) {
  return test::RunEntry("portico-device", std::move(Args),
                        [](int Argc, const char* const* Argv, std::ostream& Out,
                           std::ostream& Err) { return RunDevice(Argc, Argv, Out, Err, false); });
}

// The output is read back by the capture reader, so a dry run can serve as a capture. In the form
// layout the fields part ways: door, a user parameter, joins the URL's query, while Session_Id
// goes into the body. The Host header keeps the port.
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
      {"unknown form",
       {"--form", "xml"},
       "unknown --form \"xml\": choose query, block, form, form-block, multipart or "
       "multipart-block"},
      {"field without =", {"--dry-run", "Session_Id"}, "NAME=VALUE"},
      {"not an http URL", {"--url", "ftp://h/"}, "http://"},
      {"bad hex data", {"--dry-run", "Data=XY"}, "hexadecimal"},
      {"byte a block cannot carry", {"--dry-run", "--form", "block", "Data=3D"}, "cannot travel"},
      {"zero connections", {"--count", "5", "--concurrency", "0"}, "--concurrency"},
      {"unknown code page",
       {"--codepage", "NO-SUCH", "--dry-run"},
       "--codepage: unknown code page"},
      {"unknown option", {"--frobnicate"}, "frobnicate"},
      // Each of these once ran forever, sent nonsense or printed a library's internal text.
      {"negative count",
       {"--count", "-5"},
       "--count must be a whole number, 0 or more (got \"-5\")"},
      {"negative concurrency", {"--count", "5", "--concurrency", "-1"}, "--concurrency must be"},
      {"too many connections", {"--count", "5", "--concurrency", "10001"}, "from 1 to 10000"},
      {"count that is no number", {"--count", "many"}, "--count must be"},
      {"option without its value", {"--count"}, "--count needs a value"},
      {"option given twice",
       {"--url", "http://a/", "--url", "http://b/"},
       "--url may be given only once"},
      {"time-out below a millisecond", {"--timeout", "1e-9"}, "--timeout must be"},
      {"time-out not a number", {"--timeout", "nan"}, "--timeout must be"},
      {"infinite time-out", {"--timeout", "inf"}, "--timeout must be"},
      {"time-out beyond any clock", {"--timeout", "1e300"}, "--timeout must be"},
      {"zero time-out", {"--timeout", "0"}, "--timeout must be"},
      {"empty code page", {"--codepage", "", "--dry-run"}, "--codepage needs a code page name"},
      {"port beyond any integer",
       {"--url", "http://h:99999999999999999999999/"},
       "port must be a number"},
      {"user information in the URL", {"--url", "http://user:pw@host/"}, "user name or password"},
      {"no devices", {"--count", "5", "--devices", "0"}, "--devices must be a whole number from 1"},
      {"more devices than a load plays",
       {"--count", "5", "--devices", "100001"},
       "from 1 to 100000"},
      {"devices without a load", {"--devices", "3", "Session_Id=S"}, "give --count N too"},
      {"a rate without a load", {"--rate", "10", "Session_Id=S"}, "give --count N too"},
      {"a rate of nothing", {"--count", "5", "--rate", "0"}, "--rate must be a number"},
      {"a rate that is no number", {"--count", "5", "--rate", "nan"}, "--rate must be a number"},
      {"an endless rate", {"--count", "5", "--rate", "inf"}, "--rate must be a number"},
      {"devices counted from a Device_Id that is no number",
       {"--dry-run", "--devices", "2", "Session_Id=S", "Device_Id=seven"},
       "--devices counts up from the message's Device_Id"},
      {"devices counted beyond the largest Device_Id",
       {"--dry-run", "--devices", "3", "Session_Id=S", "Device_Id=4294967294"},
       "from 1 to 4294967293"},
      {"devices with a replay",
       {"--count", "2", "--devices", "2", "--replay", "x.http"},
       "--devices"},
      {"b as a user parameter", {"--dry-run", "Session_Id=S", "b=x"}, "\"b\" cannot be a field"},
      {"b_urlencoded as a user parameter",
       {"--dry-run", "--form", "form", "B_URLENCODED=x"},
       "\"B_URLENCODED\" cannot be a field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun R = RunTool(c.args);
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err.rfind("portico-device: ", 0), 0u) << R.Err;
    EXPECT_NE(R.Err.find(c.err_part), std::string::npos) << R.Err;
    EXPECT_EQ(R.Out, "");
  }
}

// A warning changes neither the request nor the status: CardId is sent as CardId, not corrected.
// Standard error is compared whole, so the cases with "" also prove that nothing needless is said.
TEST(DeviceCommand, WarningsGoToStandardErrorAndTheRequestGoesAsGiven) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* warning;    // the whole of standard error; "" for none
    // The space after a value such as "?door=1 " is the one before HTTP/1.1, so the query must end
    // there. Enciphered cases can check only that the block parameter b is present, as its content
    // is not readable.
    const char* sent_part;  // in the dry run's request
  } cases[] = {
      {"a name close to a field",
       {"CardId=42"},
       "portico-device: warning: \"CardId\" is not a field name; did you mean \"Card_Id\"? "
       "(sent as given)\n",
       "?CardId=42 "},
      {"a field name in another letter case", {"card_id=42"}, "", "?card_id=42 "},
      {"a user parameter", {"door=1"}, "", "?door=1 "},
      {"password without the cipher",
       {"--password", "pw", "Session_Id=S"},
       "portico-device: warning: --password has no effect without --crypto\n",
       "?Session_Id=S "},
      {"cipher without a password",
       {"--crypto", "--form", "block", "Session_Id=S"},
       "portico-device: warning: --crypto without --password enciphers with the empty "
       "password\n",
       "GET /?b="},
      {"a password too long for the window",
       {"--crypto", "--password", "portico-demo", "--form", "block", "Session_Id=S"},
       "portico-device: warning: --password is 12 characters; the server's window takes at "
       "most 8 (the headless server takes it whole)\n",
       "GET /?b="},
      {"a URL without its scheme",
       {"--url", "localhost:8080/in", "Session_Id=S"},
       "",
       "Host: localhost:8080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> Args = {"--dry-run"};
    Args.insert(Args.end(), c.args.begin(), c.args.end());
    const TRun R = RunTool(Args);
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, c.warning);
    EXPECT_NE(R.Out.find(c.sent_part), std::string::npos) << R.Out;
  }
}

TEST(DeviceCommand, HelpListsTheVocabularyAndVersionSaysWhichBuild) {
  const TRun Help = RunTool({"--help"});
  EXPECT_EQ(Help.Status, 0);
  EXPECT_NE(Help.Out.find("--version"), std::string::npos) << Help.Out;
  EXPECT_NE(Help.Out.find("Registration_Number RG"), std::string::npos) << Help.Out;
  EXPECT_NE(Help.Out.find("4  Completed"), std::string::npos) << Help.Out;

  const TRun Version = RunTool({"--version"});
  EXPECT_EQ(Version.Status, 0);
  // Compared whole, so the output is exactly one line that a script can read.
  EXPECT_EQ(Version.Out, "portico-device " + std::string(portico::Version) + "\n");
  EXPECT_EQ(Version.Err, "");
}

// A loopback port where nothing listens (bound a moment ago, then released).
std::string ClosedPort() {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  // sin_port is still 0 from the zeroed structure, which lets the system choose a free port;
  // getsockname then tells which one it was.
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
  socklen_t Length = sizeof Address;
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length);
  ::close(Fd);
  return std::to_string(ntohs(Address.sin_port));
}

TEST(DeviceCommand, ALoadWithFailedRequestsSaysSoAndExitsNonZero) {
  const TRun R = RunTool({"--url", "http://127.0.0.1:" + ClosedPort() + "/", "--count", "20",
                          "--concurrency", "2", "--timeout", "1", "Session_Id=S"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_NE(R.Out.find("requests:             20 = 0 answered + 10 failed + 10 not sent\n"),
            std::string::npos)
      << R.Out;
  EXPECT_NE(R.Out.find("failed requests:      10 (10 refused connects)"), std::string::npos)
      << R.Out;
  EXPECT_NE(R.Out.find("not sent:             10 "), std::string::npos) << R.Out;
}

// A loopback listener that accepts one connection and reads from it without ever replying.
class TSilentListener {
 public:
  TSilentListener() {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    ::listen(FListen, 8);
    socklen_t Length = sizeof Address;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&Address), &Length);
    FPort = std::to_string(ntohs(Address.sin_port));
  }
  ~TSilentListener() {
    if (FConnection >= 0) ::close(FConnection);
    ::close(FListen);
  }
  TSilentListener(const TSilentListener&) = delete;
  TSilentListener& operator=(const TSilentListener&) = delete;

  const std::string& Port() const { return FPort; }
  // Blocks until a client has connected and its request's first bytes have arrived.
  bool WaitForARequest() {
    FConnection = ::accept(FListen, nullptr, nullptr);
    char Byte;
    return FConnection >= 0 && ::recv(FConnection, &Byte, 1, 0) == 1;
  }

 private:
  int FListen = -1;
  int FConnection = -1;
  std::string FPort;
};

TEST(DeviceCommand, AStoppedLoadSaysWhatItDidAndExitsWith128PlusTheSignal) {
  for (const int Signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(Signal);
    TSilentListener Listener;
    auto Run = std::async(std::launch::async, [&] {
      return RunTool({"--url", "http://127.0.0.1:" + Listener.Port() + "/", "--count", "1000",
                      "--timeout", "600", "Session_Id=S"});
    });
    ASSERT_TRUE(Listener.WaitForARequest());
    ASSERT_EQ(::kill(::getpid(), Signal), 0);
    const TRun R = Run.get();
    EXPECT_EQ(R.Status, 128 + Signal) << R.Err;
    EXPECT_NE(R.Out.find("requests:             1000 = 0 answered + 1 failed + 999 not sent\n"),
              std::string::npos)
        << R.Out;
    EXPECT_NE(R.Out.find("failed requests:      1 (1 cut short by the stop)"), std::string::npos)
        << R.Out;
    EXPECT_NE(R.Out.find("(stopped by SIG"), std::string::npos) << R.Out;
  }
}

TEST(DeviceCommand, AFleetIsOneRequestForEachDeviceCountingUpFromItsDeviceId) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> device_ids;
  } cases[] = {
      {"from the message's Device_Id, its name in any letter case",
       {"--dry-run", "--devices", "3", "Session_Id=S", "device_id=7", "door=1"},
       {"7", "8", "9"}},
      {"from 1 when the message names none",
       {"--dry-run", "--devices", "2", "--form", "form", "Session_Id=S"},
       {"1", "2"}},
      {"up to the largest Device_Id",
       {"--dry-run", "--devices", "2", "Session_Id=S", "Device_Id=4294967294"},
       {"4294967294", "4294967295"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun R = RunTool(c.args);
    ASSERT_EQ(R.Status, 0) << R.Err;
    const http::TCaptureReadResult Read = http::ReadCapturedRequests(R.Out);
    ASSERT_EQ(Read.Requests.size(), c.device_ids.size());
    for (std::size_t i = 0; i < c.device_ids.size(); ++i) {
      const auto& Request = Read.Requests[i].Request;
      // The query and a form's body alike, the names in lower case.
      std::string Sent = std::string(Request.target()) + "&" + Request.body() + "&";
      for (char& C : Sent) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
      EXPECT_NE(Sent.find("&device_id=" + c.device_ids[i] + "&"), std::string::npos) << Sent;
      EXPECT_NE(Sent.find("session_id=s&"), std::string::npos) << Sent;
    }
  }
}

// Space, CR and LF in the path become %20, %0D and %0A, while the colon stays. Sent raw, the CR LF
// would end the request line after "b" and turn "X: y" into a header, and the text cut at the
// first CR LF would come out too short.
TEST(DeviceCommand, EscapesTheUrlPathInTheRequestLine) {
  const TRun R = RunTool({"--dry-run", "--url", "http://h/a b\r\nX: y", "Session_Id=S"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Out.substr(0, R.Out.find("\r\n")), "GET /a%20b%0D%0AX:%20y?Session_Id=S HTTP/1.1");
}

TEST(DeviceCommand, DeciphersAnEncipheredReplyEnvelope) {
  TPortico Server(u"şifre", true);
  Server.Params.Session_Id = u"S-1";
  Server.Add_Command(u"OPEN 2");
  // The server's own class makes the reply, so the test checks that the two sides agree on cipher
  // and layout. The password has a letter outside ASCII, which both must turn into the same key.
  const std::string Hex = ToUtf8(Server.Get_Sent_Data());

  // The line end added here is not part of the data and must not disturb the deciphering.
  const auto Envelope = DecipherReply(Hex + "\r\n", u"şifre");
  ASSERT_TRUE(Envelope.has_value());
  EXPECT_EQ(*Envelope, u"<Session_Id>S-1</>\r\n{\r\nOPEN 2\r\n}\r\n");
  // A wrong password, a plain reply and an empty one all give an empty result instead of garbage,
  // so a caller can tell that there is no envelope to show.
  EXPECT_FALSE(DecipherReply(Hex, u"other"));
  EXPECT_FALSE(DecipherReply("<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>", u"şifre"));
  EXPECT_FALSE(DecipherReply("", u"şifre"));
}

}  // namespace
}  // namespace portico::tools
