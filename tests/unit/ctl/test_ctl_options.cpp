#include "tools/ctl/ctl_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace portico::tools::ctl {
namespace {

struct TParsed {
  std::optional<int> Exit;
  TCtlOptions Options;
  std::string Out;
  std::string Err;
};

TParsed Parse(std::vector<std::string> Args) {
  Args.insert(Args.begin(), "portico-ctl");
  std::vector<const char*> Argv;
  for (const std::string& A : Args) Argv.push_back(A.c_str());
  std::ostringstream Out;
  std::ostringstream Err;
  TParsed Parsed;
  Parsed.Exit =
      ParseCtlOptions(static_cast<int>(Argv.size()), Argv.data(), Parsed.Options, Out, Err);
  Parsed.Out = Out.str();
  Parsed.Err = Err.str();
  return Parsed;
}

TEST(CtlOptions, RefusesWhatItCannotUseWithUsageStatusAndTheReason) {
  struct {
    const char* Name;
    std::vector<std::string> Args;
    const char* Said;
  } Cases[] = {
      {"no command", {}, "no command given (commands: devices, device, forget"},
      {"only global options", {"--json", "--url", "http://[::1]:1"}, "no command given"},
      {"unknown command", {"frobnicate"}, "unknown command \"frobnicate\" (commands: devices,"},
      {"unknown command after options",
       {"--url", "http://x:1", "--json", "list"},
       "unknown command \"list\""},
      {"device without an Id", {"device"}, "ID"},
      {"queue without the command", {"queue", "7"}, "COMMAND"},
      {"token as an option",
       {"--token", "abc", "devices"},
       "--token-file FILE or in PORTICO_TOKEN"},
      {"token as option=value", {"devices", "--token=abc"}, "ps shows it"},
      {"unknown --type", {"records", "--type", "Open_Door"}, "--type takes a message type"},
      {"--type of a prefix alone", {"records", "--type", "hmt"}, "--type takes"},
      {"--type beyond a byte", {"records", "--type", "256"}, "--type takes"},
      {"--device not a number", {"records", "--device", "seven"}, "--device takes a decimal"},
      {"--device negative", {"wait", "--device", "-1"}, "--device"},
      {"--card with leading zero", {"records", "--card", "0441"}, "without leading zeros"},
      {"--limit above 500", {"records", "--limit", "501"}, "--limit takes a number from 1 to 500"},
      {"--before 0", {"records", "--before", "0"}, "a record Id from 1"},
      {"--after is the wait's", {"records", "--after", "5"}, "--after"},
      {"--limit is the records'", {"wait", "--limit", "5"}, "--limit"},
      {"wait --timeout above 300", {"wait", "--timeout", "301"}, "from 0 to 300"},
      {"wait --timeout negative", {"wait", "--timeout", "-5"}, "--timeout"},
      {"queue --timeout 0", {"queue", "7", "OPEN 1", "--timeout", "0"}, "from 1 to 86400"},
      {"queue --resends 101", {"queue", "7", "OPEN 1", "--resends", "101"}, "from 0 to 100"},
      {"queue --process-id beyond 32 bits",
       {"queue", "7", "OPEN 1", "--process-id", "4294967296"},
       "--process-id"},
      {"queue --wait-timeout 0", {"queue", "7", "X", "--wait", "--wait-timeout", "0"}, "1 to 300"},
      {"queue an empty command", {"queue", "7", ""}, "the command to queue is empty"},
      {"command Id not a number", {"command", "12a"}, "the command's Id"},
      {"cancel Id 0", {"cancel", "0"}, "the command's Id"},
      {"device Id empty", {"forget", ""}, "the device's Id is empty"},
      {"two commands", {"devices", "records"}, "records"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TParsed Parsed = Parse(C.Args);
    EXPECT_EQ(Parsed.Exit, 2);
    EXPECT_NE(Parsed.Err.find(C.Said), std::string::npos) << Parsed.Err;
    EXPECT_EQ(Parsed.Err.rfind("portico-ctl: ", 0), 0u) << Parsed.Err;
  }
}

TEST(CtlOptions, ReadsEachCommandAndItsArguments) {
  struct {
    const char* Name;
    std::vector<std::string> Args;
    TCtlCommand Command;
    const char* Id;
    const char* Query;
  } Cases[] = {
      {"devices", {"devices"}, TCtlCommand::ccDevices, "", ""},
      {"device by address", {"device", "peer:::1"}, TCtlCommand::ccDevice, "peer:::1", ""},
      {"forget", {"forget", "7"}, TCtlCommand::ccForget, "7", ""},
      {"records, every filter",
       {"records",       "--device",  "7",      "--session", "S-1",    "--card",     "4411",
        "--type",        "Read_Card", "--peer", "::1",       "--from", "2027-01-04", "--to",
        "2027-01-05T10", "--text",    "a b",    "--before",  "90",     "--limit",    "5"},
       TCtlCommand::ccRecords,
       "",
       "device_id=7&session_id=S-1&card_id=4411&message_type=1&peer=%3A%3A1&"
       "from=2027-01-04&to=2027-01-05T10&text=a%20b&before=90&limit=5"},
      {"wait after an Id",
       {"wait", "--type", "i_am_here", "--after", "12"},
       TCtlCommand::ccWait,
       "",
       "message_type=2&after=12"},
      {"queue", {"queue", "7", "OPEN 1"}, TCtlCommand::ccQueue, "7", ""},
      {"command", {"command", "12"}, TCtlCommand::ccCommand, "12", ""},
      {"cancel", {"cancel", "12"}, TCtlCommand::ccCancel, "12", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TParsed Parsed = Parse(C.Args);
    ASSERT_EQ(Parsed.Exit, std::nullopt) << Parsed.Err;
    EXPECT_EQ(Parsed.Options.Command, C.Command);
    EXPECT_EQ(Parsed.Options.Id, C.Id);
    EXPECT_EQ(FilterQuery(Parsed.Options.Filters), C.Query);
  }
}

TEST(CtlOptions, GlobalOptionsGoBeforeOrAfterTheCommand) {
  for (const auto& Args :
       {std::vector<std::string>{"--json", "--url", "http://[::1]:9000", "devices"},
        std::vector<std::string>{"devices", "--url", "http://[::1]:9000", "--json"}}) {
    const TParsed Parsed = Parse(Args);
    ASSERT_EQ(Parsed.Exit, std::nullopt) << Parsed.Err;
    EXPECT_TRUE(Parsed.Options.Json);
    EXPECT_EQ(Parsed.Options.Url, "http://[::1]:9000");
  }
}

TEST(CtlOptions, DefaultsAreTheServersWebPortAndThirtySecondWaits) {
  const TParsed Parsed = Parse({"wait"});
  ASSERT_EQ(Parsed.Exit, std::nullopt) << Parsed.Err;
  EXPECT_EQ(Parsed.Options.Url, "http://127.0.0.1:8081");
  EXPECT_EQ(Parsed.Options.Wait_Seconds, 30u);
  EXPECT_FALSE(Parsed.Options.Token_File);
  EXPECT_FALSE(Parsed.Options.Json);
}

TEST(CtlOptions, QueueTakesItsNumbersAndLeavesOutWhatWasNotGiven) {
  TParsed Parsed = Parse({"queue", "7", "OPEN 1"});
  ASSERT_EQ(Parsed.Exit, std::nullopt) << Parsed.Err;
  EXPECT_EQ(Parsed.Options.Queue.Command, "OPEN 1");
  EXPECT_FALSE(Parsed.Options.Queue.Process_Id);
  EXPECT_FALSE(Parsed.Options.Queue.Timeout);
  EXPECT_FALSE(Parsed.Options.Queue.Resends);
  EXPECT_FALSE(Parsed.Options.Queue.Wait);

  Parsed = Parse({"queue", "7", "OPEN 1", "--process-id", "4294967295", "--timeout", "86400",
                  "--resends", "0", "--wait", "--wait-timeout", "5"});
  ASSERT_EQ(Parsed.Exit, std::nullopt) << Parsed.Err;
  EXPECT_EQ(Parsed.Options.Queue.Process_Id, 4294967295u);
  EXPECT_EQ(Parsed.Options.Queue.Timeout, 86400u);
  EXPECT_EQ(Parsed.Options.Queue.Resends, 0u);
  EXPECT_TRUE(Parsed.Options.Queue.Wait);
  EXPECT_EQ(Parsed.Options.Queue.Wait_Timeout, 5u);
}

TEST(CtlOptions, HelpNamesTheWebPortAndWhereTheTokenComesFrom) {
  const TParsed Parsed = Parse({"--help"});
  EXPECT_EQ(Parsed.Exit, 0);
  EXPECT_NE(Parsed.Out.find("--web"), std::string::npos);
  EXPECT_NE(Parsed.Out.find("PORTICO_TOKEN"), std::string::npos);
  EXPECT_NE(Parsed.Out.find("--token-file"), std::string::npos);
}

}  // namespace
}  // namespace portico::tools::ctl
