#include "app/server/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <vector>

namespace portico::server {
namespace {

TParsedOptions Parse(std::vector<const char*> Args, std::string* Error = nullptr) {
  Args.insert(Args.begin(), "portico-server");
  std::ostringstream Out, Err;
  TParsedOptions Parsed = ParseCommandLine(static_cast<int>(Args.size()), Args.data(), Out, Err);
  if (Error) *Error = Err.str();
  return Parsed;
}

TEST(CommandLine, DefaultsAreTheWindowsDefaultsOnPort5000) {
  const TParsedOptions P = Parse({"--headless"});
  ASSERT_TRUE(P.Options);
  EXPECT_EQ(P.Options->Port, 5000);
  EXPECT_FALSE(P.Options->Delay) << "no delay unless asked for";
  EXPECT_FALSE(P.Options->Crypto);
  EXPECT_FALSE(P.Options->Json);
  EXPECT_EQ(P.Options->Listener.Server.Max_Body, 16u * 1024 * 1024);
  EXPECT_EQ(P.Options->Listener.Server.Backlog, SOMAXCONN) << "the system's largest accept queue";
  EXPECT_EQ(P.Options->Listener.Server.Threads, 0u);
}

TEST(CommandLine, EveryOptionIsTaken) {
  const TParsedOptions P = Parse({"--headless",
                                  "--port",
                                  "0",
                                  "--password",
                                  "p w",
                                  "--crypto",
                                  "--delay",
                                  "",
                                  "--show-fields",
                                  "--json",
                                  "--codepage",
                                  "1252",
                                  "--max-body",
                                  "1024",
                                  "--backlog",
                                  "511",
                                  "--io-threads",
                                  "3",
                                  "--request-timeout",
                                  "2.5",
                                  "--idle-timeout",
                                  "60"});
  ASSERT_TRUE(P.Options);
  EXPECT_EQ(P.Options->Port, 0);
  EXPECT_EQ(P.Options->Password, "p w");
  EXPECT_TRUE(P.Options->Crypto);
  ASSERT_TRUE(P.Options->Delay);
  EXPECT_EQ(*P.Options->Delay, "") << "an empty delay text is kept: it answers 500 per request";
  EXPECT_TRUE(P.Options->Show_Fields);
  EXPECT_TRUE(P.Options->Json);
  EXPECT_EQ(P.Options->Code_Page, "1252");
  EXPECT_EQ(P.Options->Listener.Server.Max_Body, 1024u);
  EXPECT_EQ(P.Options->Listener.Server.Backlog, 511);
  EXPECT_EQ(P.Options->Listener.Server.Threads, 3u);
  const http::TServerOptions& Server = P.Options->Listener.Server;
  EXPECT_EQ(Server.Request_Timeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(Server.Idle_Timeout, std::chrono::seconds(60));
}

TEST(CommandLine, BacklogZeroIsPassedOnAsItStands) {
  const TParsedOptions P = Parse({"--headless", "--backlog", "0"});
  ASSERT_TRUE(P.Options);
  EXPECT_EQ(P.Options->Listener.Server.Backlog, 0);
}

TEST(CommandLine, WithoutHeadlessTheOptionsAreTheWindowsInitialValues) {
  const TParsedOptions Defaults = Parse({});
  ASSERT_TRUE(Defaults.Options);
  EXPECT_FALSE(Defaults.Options->Headless);
  EXPECT_FALSE(Defaults.Options->Port_Given) << "the port field keeps its own default";
  EXPECT_FALSE(Defaults.Options->No_Clear);
  EXPECT_FALSE(Defaults.Options->Listen);

  const TParsedOptions P = Parse({"--port", "8080", "--no-clear", "--listen"});
  ASSERT_TRUE(P.Options);
  EXPECT_TRUE(P.Options->Port_Given);
  EXPECT_EQ(P.Options->Port, 8080);
  EXPECT_TRUE(P.Options->No_Clear);
  EXPECT_TRUE(P.Options->Listen);
}

TEST(CommandLine, BadUsageEndsWithStatus2AndAMessage) {
  const struct {
    const char* name;
    std::vector<const char*> args;
    const char* says;
  } cases[] = {
      {"port beyond 16 bits", {"--headless", "--port", "65536"}, "--port"},
      {"port not a number", {"--headless", "--port", "http"}, "--port"},
      {"unknown option", {"--headless", "--verbose"}, "--verbose"},
      {"zero body limit", {"--headless", "--max-body", "0"}, "--max-body"},
      {"negative backlog", {"--headless", "--backlog", "-1"}, "--backlog"},
      {"backlog not a number", {"--headless", "--backlog", "many"}, "--backlog"},
      {"zero request time-out", {"--headless", "--request-timeout", "0"}, "--request-timeout"},
      {"request time-out nan", {"--headless", "--request-timeout", "nan"}, "--request-timeout"},
      {"idle time-out infinite", {"--headless", "--idle-timeout", "inf"}, "--idle-timeout"},
      {"idle time-out beyond a day", {"--headless", "--idle-timeout", "1e300"}, "--idle-timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string Error;
    const TParsedOptions P = Parse(c.args, &Error);
    EXPECT_FALSE(P.Options);
    EXPECT_EQ(P.Exit_Status, 2);
    EXPECT_NE(Error.find(c.says), std::string::npos) << Error;
  }
}

}  // namespace
}  // namespace portico::server

namespace portico::server {
namespace {

TEST(CommandLine, CaptureReachesTheListenerWithItsSyncPolicy) {
  const TParsedOptions Off = Parse({"--headless"});
  ASSERT_TRUE(Off.Options);
  EXPECT_TRUE(Off.Options->Listener.Capture.Path.empty()) << "capture is off by default";
  EXPECT_EQ(Off.Options->Listener.Server.Request_Timeout, std::chrono::seconds(30));
  EXPECT_EQ(Off.Options->Listener.Server.Idle_Timeout, std::chrono::minutes(5));

  const struct {
    const char* name;
    std::vector<const char*> args;
    app::TCaptureFsync fsync;
  } cases[] = {
      {"default: once a second", {"--capture", "/tmp/c.http"}, app::TCaptureFsync::Second},
      {"every request",
       {"--capture", "/tmp/c.http", "--capture-fsync", "request"},
       app::TCaptureFsync::Request},
      {"never",
       {"--capture-fsync", "never", "--capture", "/tmp/c.http"},
       app::TCaptureFsync::Never},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TParsedOptions P = Parse(c.args);
    ASSERT_TRUE(P.Options);
    const app::TCaptureOptions& Capture = P.Options->Listener.Capture;
    EXPECT_EQ(Capture.Path, "/tmp/c.http");
    EXPECT_EQ(Capture.Fsync, c.fsync);
  }

  std::string Error;
  const TParsedOptions Bad = Parse({"--capture", "c.http", "--capture-fsync", "hourly"}, &Error);
  EXPECT_FALSE(Bad.Options);
  EXPECT_EQ(Bad.Exit_Status, 2);
  EXPECT_NE(Error.find("--capture-fsync"), std::string::npos) << Error;
}

}  // namespace
}  // namespace portico::server
