/*
 * Runs the decoding tool in-process, with string streams for its input and output, and checks exit
 * status, standard output and standard error together. Most tests go through RunTool and read the
 * JSON output, one record per line, with JsonLines. Statuses follow one scheme: 0 for success,
 * even with notices, 1 when --strict meets a notice, 2 for an error. Some tests touch state the
 * whole process shares, the code page and the PORTICO_PASSWORD variable, and put it back for those
 * that follow.
 */
#include "protocol/ansi_code_page.h"
#include "tests/unit/tools/tool_run.h"
#include "tools/decode/decode_command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace portico::tools {
namespace {

using TRun = test::TToolRun;

// RunEntry supplies the arguments and two output streams; the lambda adds the input. It holds In
// by reference, which is enough because the run is over before this function returns.
TRun RunTool(std::vector<std::string> Args, const std::string& Stdin = "") {
  std::istringstream In(Stdin);
  return test::RunEntry("portico-decode", std::move(Args),
                        [&](int Argc, const char* const* Argv, std::ostream& Out,
                            std::ostream& Err) { return RunDecode(Argc, Argv, In, Out, Err); });
}

// A stream buffer whose every read or write fails, as a broken pipe or a full disk does.
class TFailingBuffer : public std::streambuf {
 protected:
  // The input stream catches what its buffer throws and turns it into its bad state, so the tool
  // meets a failed read and not an ordinary end of input.
  int_type underflow() override { throw std::ios_base::failure("read error"); }
  // Returning eof tells the output stream that the character was not taken, which puts it in its
  // bad state.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

std::string Sample(const char* Name) { return std::string(PORTICO_SAMPLES_DIR) + "/" + Name; }

// A line that is not JSON makes parse throw and so fails the test. Empty output gives an empty
// list, which callers use to check that nothing was decoded.
std::vector<nlohmann::json> JsonLines(const std::string& Out) {
  std::vector<nlohmann::json> Lines;
  std::istringstream S(Out);
  for (std::string Line; std::getline(S, Line);) Lines.push_back(nlohmann::json::parse(Line));
  return Lines;
}

// One sample per way of carrying a request: query, posted form, multipart with short names, and
// blocks plain or enciphered. The enciphered pair holds the same values in two carriers, so both
// rows expect the same session and card.
TEST(DecodeCommand, DecodesEverySampleForm) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    const char* session;
    // Unsigned and 64 bits wide: 0xDEADBEEF is 3735928559, more than a signed 32-bit number holds.
    std::uint64_t card;
    // Null means that the list of user parameters must be empty. Otherwise it is the name, the
    // first half of the first name and value pair.
    const char* first_user_param;
  } cases[] = {
      {"get-card-read.http", {}, "S-1024", 0xDEADBEEF, "door"},
      {"form-post-log-record.http", {}, "S-2048", 0, "site"},
      {"multipart-short-names.http", {}, "S-4096", 123456789, "door"},
      {"multipart-block.http", {}, "S-8192", 0, nullptr},
      {"multipart-block-enciphered.http",
       {"--crypto", "--password", "portico-demo"},
       "S-16384",
       987654321,
       "door"},
      {"get-block-enciphered.http",
       {"--crypto", "--password", "portico-demo"},
       "S-16384",
       987654321,
       "door"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> Args = c.extra;
    Args.push_back("--json");
    Args.push_back(Sample(c.name));
    const TRun R = RunTool(Args);
    EXPECT_EQ(R.Status, 0) << R.Err;
    const auto Lines = JsonLines(R.Out);
    // Stops the test here when the count is wrong, as Lines[0] would not exist in an empty list.
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0]["Session_Id"], c.session);
    EXPECT_EQ(Lines[0]["Card_Id"].get<std::uint64_t>(), c.card);
    if (c.first_user_param)
      EXPECT_EQ(Lines[0]["User_Params"][0][0], c.first_user_param);
    else
      EXPECT_TRUE(Lines[0]["User_Params"].empty());
  }
}

// A wrong password is no error without --strict: the record is still written, with its fields left
// empty.
TEST(DecodeCommand, EncipheredSampleNeedsItsPassword) {
  const TRun R = RunTool(
      {"--json", "--crypto", "--password", "wrong", Sample("multipart-block-enciphered.http")});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(JsonLines(R.Out).at(0)["Session_Id"], "");
}

TEST(DecodeCommand, TextOutputIsLogEntryThenRecord) {
  const TRun R = RunTool({Sample("get-card-read.http")});
  EXPECT_EQ(R.Status, 0);
  // The line that closes the log entry and, further down, the whole output.
  const std::string Separator(128, '-');
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with the log entry.
  EXPECT_EQ(R.Out.rfind("User Params: \n---------------------\n-> door = front\n-> note = a=b\n" +
                            Separator + "\n\nDevice Params: \n",
                        0),
            0u);
  // Unlike the ISO form, this time is day first and its hour and milliseconds are not padded.
  EXPECT_NE(R.Out.find("-> Log_Time...........: 14.12.2026  9:30:15:0\n"), std::string::npos);
  EXPECT_NE(R.Out.find("-> Password...........: ********\n"), std::string::npos);
  // 129 characters are the 128 dashes and the line feed after them.
  EXPECT_EQ(R.Out.substr(R.Out.size() - 129), Separator + "\n");
}

TEST(DecodeCommand, ReadsStandardInputAndSeveralRequests) {
  const std::string Two =
      "GET /?Session_Id=one HTTP/1.1\r\nHost: x\r\n\r\nGET /?Session_Id=two HTTP/1.1\r\nHost: "
      "x\r\n\r\n";
  // No file name and the name "-" both mean standard input.
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{"--json"}, std::vector<std::string>{"--json", "-"}}) {
    const TRun R = RunTool(Args, Two);
    EXPECT_EQ(R.Status, 0);
    const auto Lines = JsonLines(R.Out);
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[1]["Session_Id"], "two");
  }
}

// Every case must end in status 2, even when something was decoded: one bad file or request spoils
// the status but not the records already read or the files still to come.
TEST(DecodeCommand, ReportsBadInputAndGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdin_text;
    std::string err_part;
    // Records expected on standard output in spite of the error; the two cases of bad options stop
    // before any decoding.
    std::size_t decoded;
  } cases[] = {
      {"unreadable file, later file still decoded",
       {"--json", "/nonexistent/capture.http", Sample("multipart-block.http")},
       "",
       "/nonexistent/capture.http: cannot be read",
       1},
      {"second request is not HTTP",
       {"--json"},
       "GET /?Session_Id=a HTTP/1.1\r\nHost: x\r\n\r\nthis is not http\r\n\r\n",
       "standard input: request 2",
       1},
      {"body cut short",
       {"--json"},
       "POST / HTTP/1.1\r\nContent-Type: multipart/form-data\r\nContent-Length: 99\r\n\r\nabc",
       "request 1",
       0},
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

TEST(DecodeCommand, FailedReadOrWriteIsAnErrorNamingWhatFailed) {
  // One buffer serves as the failing input first and as the failing output afterwards.
  TFailingBuffer Failing;
  std::istream Bad_In(&Failing);
  const TRun Read =
      test::RunEntry("portico-decode", {"--json"},
                     [&](int Argc, const char* const* Argv, std::ostream& Out, std::ostream& Err) {
                       return RunDecode(Argc, Argv, Bad_In, Out, Err);
                     });
  EXPECT_EQ(Read.Status, 2);
  EXPECT_NE(Read.Err.find("standard input: cannot be read"), std::string::npos) << Read.Err;

  // This input is good, so the output is what goes wrong.
  std::istringstream In("GET /?Session_Id=a HTTP/1.1\r\n\r\n");
  std::ostream Bad_Out(&Failing);
  std::ostringstream Err;
  // Called directly because RunEntry brings its own output streams; with the program name alone
  // the tool reads standard input and writes text.
  const char* Argv[] = {"portico-decode"};
  EXPECT_EQ(RunDecode(1, Argv, In, Bad_Out, Err), 2);
  EXPECT_NE(Err.str().find("standard output: cannot be written"), std::string::npos) << Err.str();

  // A directory may open like a file and fail at the first read, so it must be reported as well
  // and not taken for an empty capture.
  const TRun Directory = RunTool({std::string(PORTICO_SAMPLES_DIR)});
  EXPECT_EQ(Directory.Status, 2);
  EXPECT_NE(Directory.Err.find(std::string(PORTICO_SAMPLES_DIR) + ": cannot be read"),
            std::string::npos)
      << Directory.Err;
}

// The values contain CR LF followed by "-> ", which printed as they are would look like further
// lines of the listing. Each value has to stay on its own line with the control characters spelled
// out, such as %1B shown as \x1B.
TEST(DecodeCommand, TextOutputShowsControlCharactersEscaped) {
  const TRun R =
      RunTool({},
              "GET /?door=1%0D%0A-%3E%20forged%20=%20yes&t=%1B%5D0%3Bx%07&Session_Id=S%0D%0A-%3E"
              "%20Card_Id............%3A%20999 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(R.Status, 0);
  EXPECT_NE(R.Out.find("\n-> door = 1\\r\\n-> forged = yes\n"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("\n-> t = \\x1B]0;x\\x07\n"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("\n-> Session_Id.........: S\\r\\n-> Card_Id............: 999\n"),
            std::string::npos);
  // Line feeds are ordinary in the output, so a missing escape is looked for by the line it would
  // start; CR and ESC must not occur at all.
  EXPECT_EQ(R.Out.find("\n-> forged"), std::string::npos);
  EXPECT_EQ(R.Out.find('\r'), std::string::npos);
  EXPECT_EQ(R.Out.find('\x1B'), std::string::npos);
}

// These runs succeed with status 0, as nothing failed to be read, but standard error says why the
// output is poorer than expected. The wording follows the carrier: a "part" in multipart, a
// "block" in a query.
TEST(DecodeCommand, SaysWhatHadNoEffect) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err_part;
  } cases[] = {
      {"password without crypto",
       {"--json", "--password", "portico-demo", Sample("multipart-block-enciphered.http")},
       "--password has no effect without --crypto"},
      {"wrong password",
       {"--json", "--crypto", "--password", "wrong", Sample("multipart-block-enciphered.http")},
       "request 1: the enciphered part \"b\" deciphered to nothing"},
      {"wrong password for a block",
       {"--json", "--crypto", "--password", "wrong", Sample("get-block-enciphered.http")},
       "the enciphered block \"b\" deciphered to nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun R = RunTool(c.args);
    EXPECT_EQ(R.Status, 0);
    EXPECT_NE(R.Err.find(c.err_part), std::string::npos) << R.Err;
  }
  // The counterpart: with the cipher on and the right password, nothing is said.
  EXPECT_EQ(
      RunTool({"--crypto", "--password", "portico-demo", Sample("multipart-block-enciphered.http")})
          .Err,
      "");
}

// Every sample read without the cipher: the two enciphered ones are said, in the JSON and
// on standard error, and --strict makes that the status; read with the cipher and the
// right password, nothing is said. An error still wins over a notice.
TEST(DecodeCommand, StrictFailsWhenARequestDoesNotFitTheCipherSetting) {
  const std::vector<std::string> All = {
      Sample("form-post-log-record.http"), Sample("get-block-enciphered.http"),
      Sample("get-card-read.http"),        Sample("multipart-block-enciphered.http"),
      Sample("multipart-block.http"),      Sample("multipart-short-names.http")};
  const std::vector<std::string> Enciphered = {Sample("get-block-enciphered.http"),
                                               Sample("multipart-block-enciphered.http")};
  // The fixed middle of the notice; the text before it differs between a part and a block.
  const std::string Off = "looks enciphered but the cipher is off: start with --crypto";
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> files;
    int status;
    // Checked in the JSON cases only; the text case carries a 0 that is not compared.
    std::size_t noticed;  // JSON records with a Notice
    bool said_off;        // standard error says the cipher is off
  } cases[] = {
      {"all samples plain", {"--json"}, All, 0, 2, true},
      {"all samples plain, strict", {"--json", "--strict"}, All, 1, 2, true},
      {"as text, strict", {"--strict"}, All, 1, 0, true},
      {"the enciphered ones with the cipher, strict",
       {"--json", "--strict", "--crypto", "--password", "portico-demo"},
       Enciphered,
       0,
       0,
       false},
      {"another password, strict",
       {"--json", "--strict", "--crypto", "--password", "other"},
       Enciphered,
       1,
       2,
       false},
      {"plain samples only, strict",
       {"--json", "--strict"},
       {Sample("get-card-read.http"), Sample("multipart-short-names.http")},
       0,
       0,
       false},
      {"a missing file beats the notice",
       {"--json", "--strict"},
       {Sample("get-block-enciphered.http"), Sample("missing.http")},
       2,
       1,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> Args = c.options;
    Args.insert(Args.end(), c.files.begin(), c.files.end());
    const TRun R = RunTool(Args);
    EXPECT_EQ(R.Status, c.status) << R.Err;
    // The first option decides whether the output is parsed, so --json has to lead the list of a
    // JSON case.
    if (c.options.front() == "--json") {
      std::size_t Noticed = 0;
      for (const nlohmann::json& Line : JsonLines(R.Out)) {
        // Every record needs a Notice, empty when there is nothing to say: on a const object,
        // asking for an absent key is undefined.
        const std::string Notice = Line["Notice"];
        if (Notice.empty()) continue;
        ++Noticed;
        EXPECT_EQ(Line["Session_Id"], "") << "what could not be read is said, not guessed";
      }
      EXPECT_EQ(Noticed, c.noticed);
    }
    // Two truth values are compared, so the sentence must be missing where said_off is false. With
    // a wrong password there are notices, but none may claim that the cipher is off.
    EXPECT_EQ(R.Err.find(Off) != std::string::npos, c.said_off) << R.Err;
  }
  // Each notice names its file and request on standard error.
  const TRun Plain = RunTool({"--strict", Sample("get-block-enciphered.http")});
  // The whole of standard error, so a second notice for the same request would fail here.
  EXPECT_EQ(Plain.Err, "portico-decode: " + Sample("get-block-enciphered.http") +
                           ": request 1: the block \"b\" " + Off +
                           " (the window: \"Kriptolu işlem yap\")\n");
}

TEST(DecodeCommand, VersionAndUsageErrorsNameTheProgram) {
  const TRun Version = RunTool({"--version"});
  EXPECT_EQ(Version.Status, 0);
  EXPECT_EQ(Version.Out.rfind("portico-decode ", 0), 0u) << Version.Out;
  // An option that other tools may know but this one does not; the complaint still has to start
  // with the program's name.
  const TRun Bad = RunTool({"--verbose"});
  EXPECT_EQ(Bad.Status, 2);
  EXPECT_EQ(Bad.Err.rfind("portico-decode: ", 0), 0u) << Bad.Err;
}

// HTTP ends its lines with CR LF, but a request typed by hand or saved by an editor may have line
// feeds alone.
TEST(DecodeCommand, AcceptsACaptureTypedWithBareLineFeeds) {
  const TRun R = RunTool({"--json"}, "GET /?Session_Id=typed HTTP/1.1\nHost: x\n\n");
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(JsonLines(R.Out).at(0)["Session_Id"], "typed");
}

TEST(DecodeCommand, ShowsPasswordOnlyWhenAsked) {
  const std::string Req = "GET /?Session_Id=a&Password=-31 HTTP/1.1\r\nHost: x\r\n\r\n";
  // Hidden, the value is a string of asterisks; shown, it is the number -31, so its JSON type
  // changes with the option.
  EXPECT_EQ(JsonLines(RunTool({"--json"}, Req).Out).at(0)["Password"], "********");
  EXPECT_EQ(JsonLines(RunTool({"--json", "--show-password"}, Req).Out).at(0)["Password"], -31);
  // Without --json the number must not turn up anywhere in the text.
  EXPECT_EQ(RunTool({}, Req).Out.find("-31"), std::string::npos);
}

TEST(DecodeCommand, CodePageChangesHowBlocksAreRead) {
  // 0xFE is s-cedilla in Windows-1254 and thorn in Windows-1252; the url-encoded body names
  // the code page as its charset so the byte reaches the block intact.
  const std::string Req =
      "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded; charset=windows-1254\r\n"
      "Content-Length: 33\r\n\r\nb_urlencoded=Session_Id%3D%FE%261";
  // The body decodes to a block "Session_Id=ş&1". This first read names no code page and relies on
  // 1254 being in force.
  EXPECT_EQ(JsonLines(RunTool({"--json"}, Req).Out).at(0)["Session_Id"], "ş");

  // Under Windows-1252 the same character has no byte, and the block reads "?".
  const auto Under1252 = JsonLines(RunTool({"--json", "--codepage", "1252"}, Req).Out);
  // Put back before the check, so that a failed expectation cannot leave 1252 to the tests that
  // follow.
  SetAnsiCodePage("WINDOWS-1254");  // the setting is process-wide
  EXPECT_EQ(Under1252.at(0)["Session_Id"], "?");
}

}  // namespace
}  // namespace portico::tools

namespace portico::tools {
namespace {

// A capture whose writer was killed in the middle of a request: every complete request
// before it is decoded, and the torn one is named with its file, number and offset.
TEST(DecodeCommand, TornLastRequestIsReportedAfterTheCompleteOnes) {
  // The offsets in the messages come from these lengths: First is 42 bytes and Second 102, so the
  // second request starts at byte 42 and the third at 144.
  const std::string First = "GET /?Session_Id=one HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string Second =
      "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 14\r\n\r\nSession_Id=two";
  const std::string Third = "GET /?Session_Id=three HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string Both = First + Second;
  const struct {
    const char* name;
    std::string capture;
    int status;
    // Complete requests before the tear, which must all come out even though the status is 2.
    std::size_t decoded;
    const char* err;  // nullptr: nothing on standard error
  } cases[] = {
      {"complete", Both + Third, 0, 3, nullptr},
      {"torn in the request line", Both + Third.substr(0, 9), 2, 2,
       "request 3 (byte 144): torn request: the capture ends inside its head"},
      {"torn in a header", Both + Third.substr(0, 40), 2, 2,
       "request 3 (byte 144): torn request: the capture ends inside its head"},
      {"torn in the body", First + Second.substr(0, Second.size() - 3), 2, 1,
       "request 2 (byte 42): torn request: the capture ends inside its body"},
      {"torn right after the head", First + Second.substr(0, Second.size() - 14), 2, 1,
       "request 2 (byte 42): torn request: the capture ends inside its body"},
  };
  const std::string File =
      testing::TempDir() + "portico-torn-capture-" + std::to_string(::getpid()) + ".http";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream closes at the end of the statement, so the capture is complete on disk
    // before the tool opens it.
    std::ofstream(File, std::ios::binary | std::ios::trunc) << c.capture;
    const TRun R = RunTool({"--json", File});
    EXPECT_EQ(R.Status, c.status);
    const auto Lines = JsonLines(R.Out);
    // Stops here on a wrong count, since the next line takes the last record.
    ASSERT_EQ(Lines.size(), c.decoded);
    EXPECT_EQ(Lines.back()["Session_Id"], c.decoded == 1   ? "one"
                                          : c.decoded == 2 ? "two"
                                                           : "three");
    if (c.err == nullptr)
      EXPECT_EQ(R.Err, "");
    else
      EXPECT_EQ(R.Err, "portico-decode: " + File + ": " + c.err + "\n");
  }
  std::remove(File.c_str());
}

}  // namespace
}  // namespace portico::tools

namespace portico::tools {
namespace {

// The enciphered sample deciphers with the password from each source; what is said names
// the source, never the password.
TEST(DecodeCommand, ThePasswordComesFromAFileOrTheEnvironmentAsFromTheOption) {
  std::string Folder =
      (std::filesystem::temp_directory_path() / "portico-decode-password-XXXXXX").string();
  // mkdtemp replaces the six X in place, so from here on Folder holds the real name. Without the
  // folder no case could work, so the test stops.
  ASSERT_NE(::mkdtemp(Folder.data()), nullptr);
  // Writes the bytes as given, lets only the owner read them and returns the path for use as an
  // argument.
  const auto Make = [&](const char* Name, const std::string& Bytes) {
    const std::string Path = Folder + "/" + Name;
    std::ofstream(Path, std::ios::binary) << Bytes;
    ::chmod(Path.c_str(), 0600);
    return Path;
  };
  // The line end after the password is not part of it; kept, it would make the password wrong.
  const std::string Good = Make("good", "portico-demo\r\n");
  const std::string Empty = Make("empty", "");
  const std::string Sample_File = Sample("multipart-block-enciphered.http");
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    const char* Environment;  // PORTICO_PASSWORD; null: unset
    int Status;
    const char* Session;  // deciphered (empty: not deciphered); null: nothing printed
    std::string Says;     // a part of standard error; empty: nothing said
  };
  // The order is option or file before environment, and the two options together are refused. An
  // empty file still counts as given: the good password in the environment is not used in its
  // place, so nothing is deciphered.
  const TCase Cases[] = {
      {"a file with CR LF", {"--crypto", "--password-file", Good}, nullptr, 0, "S-16384", ""},
      {"the environment", {"--crypto"}, "portico-demo", 0, "S-16384", ""},
      {"the option beats the environment",
       {"--crypto", "--password", "portico-demo"},
       "x",
       0,
       "S-16384",
       ""},
      {"the file beats the environment",
       {"--crypto", "--password-file", Good},
       "x",
       0,
       "S-16384",
       ""},
      {"an empty file is no password",
       {"--crypto", "--password-file", Empty},
       "portico-demo",
       0,
       "",
       "deciphered to nothing"},
      {"a missing file",
       {"--crypto", "--password-file", Folder + "/missing"},
       nullptr,
       2,
       nullptr,
       "portico-decode: --password-file " + Folder + "/missing: No such file"},
      {"both options",
       {"--crypto", "--password", "portico-demo", "--password-file", Good},
       nullptr,
       2,
       nullptr,
       "exclude each other"},
      {"a file without the cipher",
       {"--password-file", Good},
       nullptr,
       0,
       "",
       "the password in --password-file has no effect without --crypto"},
      // The environment's password is there for every run: no cipher is no mistake, but
      // an enciphered request read without it is.
      {"the environment without the cipher",
       {},
       "portico-demo",
       0,
       "",
       "request 1: the part \"b\" looks enciphered but the cipher is off: start with --crypto"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Null and unset are kept apart from an empty value; the 1 lets setenv replace a value already
    // there.
    if (Case.Environment)
      ::setenv("PORTICO_PASSWORD", Case.Environment, 1);
    else
      ::unsetenv("PORTICO_PASSWORD");
    std::vector<std::string> Args = Case.Args;
    Args.push_back("--json");
    Args.push_back(Sample_File);
    const TRun R = RunTool(Args);
    ::unsetenv("PORTICO_PASSWORD");
    // The variable is gone again by now, so a failure here leaves nothing behind for later tests.
    EXPECT_EQ(R.Status, Case.Status) << R.Err;
    // Null stands for arguments refused before any decoding, where standard output has to stay
    // empty.
    if (Case.Session)
      EXPECT_EQ(JsonLines(R.Out).at(0)["Session_Id"], Case.Session);
    else
      EXPECT_EQ(R.Out, "");
    if (Case.Says.empty())
      EXPECT_EQ(R.Err, "");
    else
      EXPECT_NE(R.Err.find(Case.Says), std::string::npos) << R.Err;
    // Checked for every case, including those in which the password is wrong, unused or refused.
    EXPECT_EQ(R.Err.find("portico-demo"), std::string::npos) << "never said: " << R.Err;
  }
  std::filesystem::remove_all(Folder);
}

// The rows of a record store, by a connection of SQLite's own: how many, how many Ids,
// the highest capture offset.
std::string RowSummary(const std::string& File) {
  sqlite3* Db = nullptr;
  std::string Summary;
  if (sqlite3_open_v2(File.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The query yields a single row, so the callback runs once. In an empty table max() is NULL,
    // which makes the whole joined text NULL, hence the substitute.
    sqlite3_exec(
        Db,
        "SELECT count(*) || ' ' || count(DISTINCT Id) || ' ' || max(Capture_Offset) FROM records",
        [](void* Out, int, char** Values, char**) {
          *static_cast<std::string*>(Out) = Values[0] ? Values[0] : "NULL";
          // Any other value would make SQLite abort the query.
          return 0;
        },
        &Summary, nullptr);
  }
  // Called after a failed open too, because SQLite may hand out a connection even then and it has
  // to be closed.
  sqlite3_close(Db);
  return Summary;
}

// An import fills the store faster than its writer drains the queue: the tool waits for
// the writer instead of dropping what is beyond the queue's bound.
TEST(DecodeCommand, ALargeCaptureIsImportedWhole) {
  // 40 bytes, the same for all requests, so the rows can be told apart by their Id and offset but
  // not by their content.
  const std::string Request = "GET /?Session_Id=T HTTP/1.1\r\nHost: x\r\n\r\n";
  constexpr std::size_t Count = 200000;
  // Named by the process, so that two builds' suites run at once keep apart.
  const std::string Name =
      testing::TempDir() + "portico-large-capture-" + std::to_string(::getpid());
  const std::string Capture = Name + ".http";
  const std::string Store = Name + ".db";
  // SQLite may keep recent rows in the -wal file and its index in -shm, so all three go: rows of
  // an earlier run would spoil the count.
  for (const char* Suffix : {"", "-wal", "-shm"}) std::remove((Store + Suffix).c_str());
  {
    // The block closes the stream, which writes out its last bytes before the tool reads the
    // 8000000-byte capture.
    std::ofstream Out(Capture, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < Count; ++i) Out << Request;
  }
  const TRun R = RunTool({"--records", Store, Capture});
  EXPECT_EQ(R.Status, 0) << R.Err;
  // The count is reported on standard error, so here a successful run does not leave it empty.
  EXPECT_EQ(R.Err, "portico-decode: 200000 records stored in " + Store + "\n");
  // 200000 rows with as many different Ids show that none was dropped or stored twice; the highest
  // offset, 199999 * 40 = 7999960, shows that the last request is among them.
  EXPECT_EQ(RowSummary(Store), "200000 200000 " + std::to_string((Count - 1) * Request.size()));
  for (const char* Suffix : {"", "-wal", "-shm"}) std::remove((Store + Suffix).c_str());
  std::remove(Capture.c_str());
}

}  // namespace
}  // namespace portico::tools
