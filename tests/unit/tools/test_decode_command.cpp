#include "tools/decode/decode_command.h"

#include "protocol/ansi_code_page.h"
#include "tests/unit/tools/tool_run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace portico::tools {
namespace {

using TRun = test::TToolRun;

TRun RunTool(std::vector<std::string> Args, const std::string& Stdin = "") {
  std::istringstream In(Stdin);
  return test::RunEntry("portico-decode", std::move(Args),
                        [&](int Argc, const char* const* Argv, std::ostream& Out, std::ostream& Err) {
                          return RunDecode(Argc, Argv, In, Out, Err);
                        });
}

std::string Sample(const char* Name) { return std::string(PORTICO_SAMPLES_DIR) + "/" + Name; }

std::vector<nlohmann::json> JsonLines(const std::string& Out) {
  std::vector<nlohmann::json> Lines;
  std::istringstream S(Out);
  for (std::string Line; std::getline(S, Line);) Lines.push_back(nlohmann::json::parse(Line));
  return Lines;
}

TEST(DecodeCommand, DecodesEverySampleForm) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    const char* session;
    std::uint64_t card;
    const char* first_user_param;
  } cases[] = {
      {"get-card-read.http", {}, "S-1024", 0xDEADBEEF, "door"},
      {"form-post-log-record.http", {}, "S-2048", 0, "site"},
      {"multipart-short-names.http", {}, "S-4096", 123456789, "door"},
      {"multipart-block.http", {}, "S-8192", 0, nullptr},
      {"multipart-block-enciphered.http", {"--crypto", "--password", "portico-demo"}, "S-16384",
       987654321, "door"},
      {"get-block-enciphered.http", {"--crypto", "--password", "portico-demo"}, "S-16384",
       987654321, "door"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> Args = c.extra;
    Args.push_back("--json");
    Args.push_back(Sample(c.name));
    const TRun R = RunTool(Args);
    EXPECT_EQ(R.Status, 0) << R.Err;
    const auto Lines = JsonLines(R.Out);
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0]["Session_Id"], c.session);
    EXPECT_EQ(Lines[0]["Card_Id"].get<std::uint64_t>(), c.card);
    if (c.first_user_param)
      EXPECT_EQ(Lines[0]["User_Params"][0][0], c.first_user_param);
    else
      EXPECT_TRUE(Lines[0]["User_Params"].empty());
  }
}

TEST(DecodeCommand, EncipheredSampleNeedsItsPassword) {
  const TRun R = RunTool({"--json", "--crypto", "--password", "wrong", Sample("multipart-block-enciphered.http")});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(JsonLines(R.Out).at(0)["Session_Id"], "");
}

TEST(DecodeCommand, TextOutputIsLogEntryThenRecord) {
  const TRun R = RunTool({Sample("get-card-read.http")});
  EXPECT_EQ(R.Status, 0);
  const std::string Separator(128, '-');
  EXPECT_EQ(R.Out.rfind("User Params: \n---------------------\n-> door = front\n-> note = a=b\n" +
                            Separator + "\n\nDevice Params: \n",
                        0),
            0u);
  EXPECT_NE(R.Out.find("-> Log_Time...........: 14.12.2026  9:30:15:0\n"), std::string::npos);
  EXPECT_NE(R.Out.find("-> Password...........: ********\n"), std::string::npos);
  EXPECT_EQ(R.Out.substr(R.Out.size() - 129), Separator + "\n");
}

TEST(DecodeCommand, ReadsStandardInputAndSeveralRequests) {
  const std::string Two =
      "GET /?Session_Id=one HTTP/1.1\r\nHost: x\r\n\r\nGET /?Session_Id=two HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{"--json"}, std::vector<std::string>{"--json", "-"}}) {
    const TRun R = RunTool(Args, Two);
    EXPECT_EQ(R.Status, 0);
    const auto Lines = JsonLines(R.Out);
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[1]["Session_Id"], "two");
  }
}

TEST(DecodeCommand, ReportsBadInputAndGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdin_text;
    std::string err_part;
    std::size_t decoded;
  } cases[] = {
      {"unreadable file, later file still decoded",
       {"--json", "/nonexistent/capture.http", Sample("multipart-block.http")}, "",
       "/nonexistent/capture.http: cannot be read", 1},
      {"second request is not HTTP", {"--json"},
       "GET /?Session_Id=a HTTP/1.1\r\nHost: x\r\n\r\nthis is not http\r\n\r\n",
       "standard input: request 2", 1},
      {"body cut short", {"--json"},
       "POST / HTTP/1.1\r\nContent-Type: multipart/form-data\r\nContent-Length: 99\r\n\r\nabc",
       "request 1", 0},
      {"unknown code page", {"--codepage", "NO-SUCH-PAGE"}, "", "--codepage", 0},
      {"unknown option", {"--frobnicate"}, "", "frobnicate", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun R = RunTool(c.args, c.stdin_text);
    EXPECT_EQ(R.Status, 2);
    EXPECT_NE(R.Err.find(c.err_part), std::string::npos) << R.Err;
    EXPECT_EQ(JsonLines(R.Out).size(), c.decoded);
  }
}

TEST(DecodeCommand, ShowsPasswordOnlyWhenAsked) {
  const std::string Req = "GET /?Session_Id=a&Password=-31 HTTP/1.1\r\nHost: x\r\n\r\n";
  EXPECT_EQ(JsonLines(RunTool({"--json"}, Req).Out).at(0)["Password"], "********");
  EXPECT_EQ(JsonLines(RunTool({"--json", "--show-password"}, Req).Out).at(0)["Password"], -31);
  EXPECT_EQ(RunTool({}, Req).Out.find("-31"), std::string::npos);
}

TEST(DecodeCommand, CodePageChangesHowBlocksAreRead) {
  // 0xFE is s-cedilla in Windows-1254 and thorn in Windows-1252; the url-encoded body names
  // the code page as its charset so the byte reaches the block intact.
  const std::string Req =
      "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded; charset=windows-1254\r\n"
      "Content-Length: 33\r\n\r\nb_urlencoded=Session_Id%3D%FE%261";
  EXPECT_EQ(JsonLines(RunTool({"--json"}, Req).Out).at(0)["Session_Id"], "ş");

  // Under Windows-1252 the same character has no byte, and the block reads "?".
  const auto Under1252 = JsonLines(RunTool({"--json", "--codepage", "1252"}, Req).Out);
  SetAnsiCodePage("WINDOWS-1254");  // the setting is process-wide
  EXPECT_EQ(Under1252.at(0)["Session_Id"], "?");
}

}  // namespace
}  // namespace portico::tools
