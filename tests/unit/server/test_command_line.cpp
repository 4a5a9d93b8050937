/*
 * Checks ParseCommandLine by what it gives back: the options, the exit status beside them and the
 * text on its two streams. Most tests go through Parse, which puts the program's name before the
 * arguments and can hand back standard error. Options is empty when the program is to end at once,
 * so a test reads through it only after ASSERT_TRUE has shown that it holds something. The same
 * arguments are often tried with and without --headless, because the window and the headless
 * server accept different options and differ in how strictly they read a value. The password test
 * also depends on files and on PORTICO_PASSWORD, which it sets or clears for each case.
 */
#include "app/server/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace portico::server {
namespace {

// Args is taken by value, so the name can be put in front without changing the caller's table of
// cases. Error is overwritten whole on each call: one string can serve several calls, and it is
// empty when the last one said nothing. What goes to Out is dropped, so a test of standard output
// has to call ParseCommandLine itself.
TParsedOptions Parse(std::vector<const char*> Args, std::string* Error = nullptr) {
  Args.insert(Args.begin(), "portico-server");
  std::ostringstream Out, Err;
  // The count includes the program's name, as argc does: {"--headless"} is passed as 2. No null
  // pointer follows the last argument here, so the parser has to stop by the count.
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
  // 16 MiB, which is 16,777,216 bytes.
  EXPECT_EQ(P.Options->Listener.Server.Max_Body, 16u * 1024 * 1024);
  EXPECT_EQ(P.Options->Listener.Server.Backlog, SOMAXCONN) << "the system's largest accept queue";
  EXPECT_EQ(P.Options->Listener.Server.Threads, 0u);
}

// Each value differs from its default, so an option that was read and then dropped would show:
// port 0 instead of 5000, backlog 511 instead of SOMAXCONN, 3 threads instead of 0. Options with
// rules of their own, such as --command-timeout, --web and --capture, are tested further down.
TEST(CommandLine, EveryOptionIsTaken) {
  const TParsedOptions P = Parse({"--headless",
                                  "--port",
                                  "0",
                                  "--password",
                                  "p w",
                                  "--crypto",
                                  "--delay",
                                  "7",
                                  "--bind",
                                  "127.0.0.1",
                                  "--bind",
                                  "::1",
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
  // The delay is kept as the text that was typed, even headless, where it has to be a whole
  // number.
  EXPECT_EQ(*P.Options->Delay, "7");
  // A second --bind adds an address instead of replacing the first, and the order given is kept.
  EXPECT_EQ(P.Options->Listener.Server.Bind_Addresses,
            (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_TRUE(P.Options->Show_Fields);
  EXPECT_TRUE(P.Options->Json);
  EXPECT_EQ(P.Options->Code_Page, "1252");
  EXPECT_EQ(P.Options->Listener.Server.Max_Body, 1024u);
  EXPECT_EQ(P.Options->Listener.Server.Backlog, 511);
  EXPECT_EQ(P.Options->Listener.Server.Threads, 3u);
  const http::TServerOptions& Server = P.Options->Listener.Server;
  // Time-outs are read in seconds and may have a fraction: 2.5 becomes 2500 ms, not 2 or 3
  // seconds.
  EXPECT_EQ(Server.Request_Timeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(Server.Idle_Timeout, std::chrono::seconds(60));
}

// The range is 1 to 86400 seconds, both ends included; 86400 is 24 * 60 * 60. The neighbours 0 and
// 86401 are among the refused cases of BadUsageEndsWithStatus2AndAMessage, so a change of the
// limits touches both tests.
TEST(CommandLine, CommandTimeoutIsFiveMinutesUnlessGiven) {
  const struct {
    const char* name;
    std::vector<const char*> args;
    std::int64_t seconds;
  } cases[] = {
      {"default", {"--headless"}, 300},
      {"the window's too", {}, 300},
      {"given", {"--headless", "--command-timeout", "5"}, 5},
      {"a day", {"--headless", "--command-timeout", "86400"}, 86400},
      {"one second", {"--command-timeout", "1"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TParsedOptions P = Parse(c.args);
    // ASSERT_TRUE leaves the whole test when it fails, so the cases after a refused one are not
    // run. The trace names the case that stopped it.
    ASSERT_TRUE(P.Options);
    EXPECT_EQ(P.Options->Command_Timeout, c.seconds);
  }
}

// Without the option the path is empty, which is how the options say that no file was named. Both
// parses give --web, since the token file without the page is bad usage.
TEST(CommandLine, ThePagesTokenFileGoesWithThePage) {
  const TParsedOptions Without = Parse({"--headless", "--web", "8081"});
  ASSERT_TRUE(Without.Options);
  EXPECT_EQ(Without.Options->Web_Token_File, "");
  const TParsedOptions With =
      Parse({"--headless", "--web", "8081", "--web-token-file", "/run/lab/token"});
  ASSERT_TRUE(With.Options);
  EXPECT_EQ(With.Options->Web_Token_File, "/run/lab/token");
}

// Both limits take fractions of a second, so 1.5 becomes 1500 ms. The values have to keep
// Offline_After at or above Late_After, as 60 and 180 do and as 1.5 and 2 do; the pair 30 and 20
// is refused in the bad usage test.
TEST(CommandLine, DevicesAreLateAndOfflineAfterTheSecondsGiven) {
  const TParsedOptions Defaults = Parse({"--headless"});
  ASSERT_TRUE(Defaults.Options);
  EXPECT_EQ(Defaults.Options->Late_After, std::chrono::seconds(60));
  EXPECT_EQ(Defaults.Options->Offline_After, std::chrono::seconds(180));
  const TParsedOptions P = Parse({"--late-after", "1.5", "--offline-after", "2"});
  ASSERT_TRUE(P.Options) << "the window reads them too";
  EXPECT_EQ(P.Options->Late_After, std::chrono::milliseconds(1500));
  EXPECT_EQ(P.Options->Offline_After, std::chrono::seconds(2));
}

// Zero is a value of its own here: it is neither replaced by the default SOMAXCONN nor refused,
// while -1 is bad usage.
TEST(CommandLine, BacklogZeroIsPassedOnAsItStands) {
  const TParsedOptions P = Parse({"--headless", "--backlog", "0"});
  ASSERT_TRUE(P.Options);
  EXPECT_EQ(P.Options->Listener.Server.Backlog, 0);
}

// Port_Given tells a port that was typed from one that was not, which Port alone could not do if
// someone typed the default number.
TEST(CommandLine, WithoutHeadlessTheOptionsAreTheWindowsInitialValues) {
  const TParsedOptions Defaults = Parse({});
  ASSERT_TRUE(Defaults.Options);
  EXPECT_FALSE(Defaults.Options->Headless);
  EXPECT_FALSE(Defaults.Options->Port_Given) << "the port field keeps its own default";
  EXPECT_FALSE(Defaults.Options->No_Clear);
  EXPECT_FALSE(Defaults.Options->Listen);

  EXPECT_FALSE(Defaults.Options->Header_Lines);

  // --no-clear, --listen and --header-lines are accepted only because --headless is absent; with
  // it they are bad usage. The same holds for the delay "1s", which the headless server refuses
  // since it wants a whole number of seconds.
  const TParsedOptions P =
      Parse({"--port", "8080", "--no-clear", "--listen", "--header-lines", "--delay", "1s"});
  ASSERT_TRUE(P.Options);
  EXPECT_TRUE(P.Options->Port_Given);
  EXPECT_EQ(P.Options->Port, 8080);
  EXPECT_TRUE(P.Options->No_Clear);
  EXPECT_TRUE(P.Options->Listen);
  EXPECT_TRUE(P.Options->Header_Lines);
  ASSERT_TRUE(P.Options->Delay);
  EXPECT_EQ(*P.Options->Delay, "1s") << "the window's delay field reads it per request";
}

// Options is empty here although nothing went wrong, so a caller has to take the result from
// Exit_Status: 0 for a finished request such as this one, 2 for bad usage. ParseCommandLine is
// called directly because Parse drops standard output.
TEST(CommandLine, VersionIsPrintedAndEndsWithStatus0) {
  std::vector<const char*> Args = {"portico-server", "--version"};
  std::ostringstream Out, Err;
  const TParsedOptions P = ParseCommandLine(2, Args.data(), Out, Err);
  EXPECT_FALSE(P.Options);
  EXPECT_EQ(P.Exit_Status, 0);
  // rfind with position 0 can match only at the very start, so a result of 0 means that the text
  // begins with the name.
  EXPECT_EQ(Out.str().rfind("portico-server ", 0), 0u) << Out.str();
}

TEST(CommandLine, ALongPasswordIsRefusedByTheWindowAndWarnedOfHeadless) {
  std::string Error;
  // "portico-demo" has 12 characters, four more than the window's field holds. The window refuses
  // it with status 2; the headless server takes it whole and only warns.
  const TParsedOptions Window = Parse({"--password", "portico-demo"}, &Error);
  EXPECT_FALSE(Window.Options);
  EXPECT_EQ(Window.Exit_Status, 2);
  EXPECT_NE(Error.find("at most 8"), std::string::npos) << Error;

  const TParsedOptions Headless = Parse({"--headless", "--password", "portico-demo"}, &Error);
  ASSERT_TRUE(Headless.Options);
  EXPECT_EQ(Headless.Options->Password, "portico-demo") << "taken whole";
  EXPECT_EQ(Error.rfind("portico-server: warning: --password is 12 characters", 0), 0u) << Error;

  // Eight characters, counted as the window's field counts them, fit.
  for (const char* Fits : {"12345678", "şifreşİı"}) {
    SCOPED_TRACE(Fits);
    // The second password has 8 characters but 12 bytes in UTF-8, since four of its letters take
    // two bytes each. A limit counted in bytes would refuse it.
    EXPECT_TRUE(Parse({"--password", Fits}, &Error).Options);
    EXPECT_TRUE(Parse({"--headless", "--password", Fits}, &Error).Options);
    // Parse has overwritten the text of the window's call, so this looks at the headless call: at
    // exactly 8 characters no warning may be given.
    EXPECT_EQ(Error, "");
  }
}

TEST(CommandLine, BadUsageEndsWithStatus2AndAMessage) {
  // Several cases sit just past a limit, such as 65536, one more than 16 bits hold. "nan" and
  // "inf" are there because C's number readers accept them, and a nan compares false with both
  // ends of a range, so a plain "too small or too large" test would let it through. 1e300 seconds
  // would not fit a 64-bit count of milliseconds, so the range has to be tested before the
  // conversion. "/" serves as a directory that exists without any preparation.
  const struct {
    const char* name;
    std::vector<const char*> args;
    // A part of standard error that has to appear. Where only the option's name stands here, the
    // rest of the wording may change freely; where a sentence stands, changing the message means
    // changing the case.
    const char* says;
  } cases[] = {
      {"port beyond 16 bits", {"--headless", "--port", "65536"}, "--port"},
      {"port not a number", {"--headless", "--port", "http"}, "--port"},
      {"unknown option", {"--headless", "--verbose"}, "--verbose"},
      {"a mistyped option",
       {"--headless", "--prot", "5000"},
       "portico-server: unknown option --prot (did you mean --port?)\n"},
      {"an argument no option takes", {"--headless", "5000"}, "unexpected argument \"5000\""},
      {"capture sync not a word", {"--capture-fsync", "2"}, "must be request, second or never"},
      {"records in a directory", {"--headless", "--records", "/"}, "--records /: is a directory"},
      {"a token file that is a directory",
       {"--headless", "--web", "0", "--web-token-file", "/"},
       "--web-token-file /: is a directory"},
      {"zero body limit", {"--headless", "--max-body", "0"}, "--max-body"},
      {"negative backlog", {"--headless", "--backlog", "-1"}, "--backlog"},
      {"backlog not a number", {"--headless", "--backlog", "many"}, "--backlog"},
      {"zero request time-out", {"--headless", "--request-timeout", "0"}, "--request-timeout"},
      {"request time-out nan", {"--headless", "--request-timeout", "nan"}, "--request-timeout"},
      {"idle time-out infinite", {"--headless", "--idle-timeout", "inf"}, "--idle-timeout"},
      {"idle time-out beyond a day", {"--headless", "--idle-timeout", "1e300"}, "--idle-timeout"},
      {"late after zero seconds", {"--headless", "--late-after", "0"}, "--late-after"},
      {"offline after a negative time", {"--offline-after", "-5"}, "--offline-after"},
      {"offline before late",
       {"--headless", "--late-after", "30", "--offline-after", "20"},
       "--offline-after must not be less than --late-after"},
      {"headless delay not a whole number",
       {"--headless", "--delay", "1s"},
       "--delay must be a whole number of seconds (got \"1s\")"},
      {"headless delay with a fraction",
       {"--headless", "--delay", "1.5"},
       "--delay must be a whole number of seconds (got \"1.5\")"},
      {"headless delay empty", {"--headless", "--delay", ""}, "--delay"},
      {"bind to a name", {"--headless", "--bind", "localhost"}, "\"localhost\" is not an IPv4"},
      {"bind to half an address", {"--bind", "10.0.0"}, "--bind"},
      {"window options with headless",
       {"--headless", "--listen", "--no-clear"},
       "--listen, --no-clear: only the window reads this"},
      {"header lines with headless", {"--headless", "--header-lines"}, "--header-lines"},
      {"json without headless", {"--json"}, "--json: only the headless server reads this"},
      {"command time-out 0", {"--headless", "--command-timeout", "0"}, "--command-timeout"},
      {"command time-out beyond a day",
       {"--headless", "--command-timeout", "86401"},
       "--command-timeout"},
      {"command time-out not a number",
       {"--headless", "--command-timeout", "soon"},
       "--command-timeout"},
      {"a token file without the page",
       {"--headless", "--web-token-file", "token"},
       "--web-token-file: only the web page reads this; add --web"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string Error;
    const TParsedOptions P = Parse(c.args, &Error);
    // These are EXPECTs, so a case that fails still shows its status and message, and the cases
    // after it are still run.
    EXPECT_FALSE(P.Options);
    EXPECT_EQ(P.Exit_Status, 2);
    EXPECT_NE(Error.find(c.says), std::string::npos) << Error;
    EXPECT_EQ(Error.rfind("portico-server: ", 0), 0u) << "names the program: " << Error;
  }
}

}  // namespace
}  // namespace portico::server

namespace portico::server {
namespace {

// An empty Path means that no capture is made. The last case gives --capture-fsync before
// --capture, so the policy must not depend on the path having been read already.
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
  // The path is given too, so the refusal can come only from the word "hourly". The bad usage test
  // has the other half, a wrong word with no --capture at all.
  const TParsedOptions Bad = Parse({"--capture", "c.http", "--capture-fsync", "hourly"}, &Error);
  EXPECT_FALSE(Bad.Options);
  EXPECT_EQ(Bad.Exit_Status, 2);
  EXPECT_NE(Error.find("--capture-fsync"), std::string::npos) << Error;
}

}  // namespace
}  // namespace portico::server

namespace portico::server {
namespace {

// The password from each of its sources, in both front ends; what is said never holds it.
TEST(CommandLine, ThePasswordComesFromAFileOrTheEnvironmentAsFromTheOption) {
  std::string Folder =
      (std::filesystem::temp_directory_path() / "portico-server-password-XXXXXX").string();
  // mkdtemp writes the folder's real name over the six X's in place, so Folder has to be a string
  // that can be changed. Its length stays the same.
  ASSERT_NE(::mkdtemp(Folder.data()), nullptr);
  // Makes a file with exactly these bytes and returns its path. The default mode 0600 shuts out
  // group and others, so that only a case that asks for another mode meets the warning about
  // readers.
  const auto Make = [&](const char* Name, const std::string& Bytes, mode_t Mode = 0600) {
    const std::string Path = Folder + "/" + Name;
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // its mode is set and before the parser opens it. The mode is set separately because a stream
    // creates its file under the process's umask.
    std::ofstream(Path, std::ios::binary) << Bytes;
    ::chmod(Path.c_str(), Mode);
    return Path;
  };
  // The table below keeps c_str() pointers into these strings, so they must stay alive and
  // unchanged until the last case has run.
  const std::string Crlf = Make("crlf", "pw-file\r\n");
  const std::string Empty = Make("empty", "");
  const std::string Missing = Folder + "/missing";
  // Nine characters and a line end, one too many for the window. The message says 9, so the line
  // end is not counted.
  const std::string Nine = Make("nine", "nine-char\n");
  const std::string Shared = Make("shared", "pw-file\n", 0644);
  struct TCase {
    const char* Name;
    std::vector<const char*> Args;
    const char* Environment;  // PORTICO_PASSWORD; null: unset
    int Status;               // 0: the options are given
    // Compared only when Status is 0; a refused case leaves it empty.
    std::string Password;
    std::string Says;  // a part of standard error; empty: nothing said
  };
  // --password and --password-file exclude each other, and either one wins over the environment.
  // An empty file wins too: with "pw-env" set, the password is still "" and nothing is said. The
  // window's limit of 8 holds for each source, so "pw-env-long", with 11 characters, is refused
  // there.
  const TCase Cases[] = {
      {"a file with CR LF",
       {"--headless", "--password-file", Crlf.c_str()},
       nullptr,
       0,
       "pw-file",
       ""},
      {"the window too", {"--password-file", Crlf.c_str()}, nullptr, 0, "pw-file", ""},
      {"an empty file is no password",
       {"--headless", "--password-file", Empty.c_str()},
       "pw-env",
       0,
       "",
       ""},
      {"a missing file",
       {"--headless", "--password-file", Missing.c_str()},
       nullptr,
       2,
       "",
       "portico-server: --password-file " + Missing + ": No such file or directory"},
      {"too long for the window",
       {"--password-file", Nine.c_str()},
       nullptr,
       2,
       "",
       "the password in --password-file is 9 characters; the window's password field holds at "
       "most 8"},
      {"too long for the window, headless",
       {"--headless", "--password-file", Nine.c_str()},
       nullptr,
       0,
       "nine-char",
       "warning: the password in --password-file is 9 characters"},
      {"a file others may read",
       {"--headless", "--password-file", Shared.c_str()},
       nullptr,
       0,
       "pw-file",
       "warning: --password-file " + Shared + ": its group or others may read it"},
      {"the environment", {"--headless"}, "pw-env", 0, "pw-env", ""},
      {"the environment in the window", {}, "pw-env", 0, "pw-env", ""},
      {"the environment, too long for the window",
       {},
       "pw-env-long",
       2,
       "",
       "PORTICO_PASSWORD is 11 characters"},
      {"the option beats the environment",
       {"--headless", "--password", "pw-cli"},
       "pw-env",
       0,
       "pw-cli",
       ""},
      {"the file beats the environment",
       {"--headless", "--password-file", Crlf.c_str()},
       "pw-env",
       0,
       "pw-file",
       ""},
      {"both options",
       {"--headless", "--password", "pw-cli", "--password-file", Crlf.c_str()},
       nullptr,
       2,
       "",
       "--password and --password-file exclude each other"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each case sets or clears the variable itself, so neither the shell that started the tests
    // nor the case before can supply a password.
    if (Case.Environment)
      ::setenv("PORTICO_PASSWORD", Case.Environment, 1);
    else
      ::unsetenv("PORTICO_PASSWORD");
    std::string Error;
    const TParsedOptions P = Parse(Case.Args, &Error);
    ::unsetenv("PORTICO_PASSWORD");
    // The status is checked for accepted cases as well: it has to be 0 when options are given.
    EXPECT_EQ(P.Exit_Status, Case.Status) << Error;
    if (Case.Status == 0) {
      ASSERT_TRUE(P.Options);
      EXPECT_EQ(P.Options->Password, Case.Password);
    } else {
      EXPECT_FALSE(P.Options);
    }
    // An empty Says is a check too: standard error must then be empty, so an unexpected warning
    // fails the case.
    if (Case.Says.empty())
      EXPECT_EQ(Error, "");
    else
      EXPECT_NE(Error.find(Case.Says), std::string::npos) << Error;
    // These are the passwords used above; "pw-env" also finds "pw-env-long", which begins with it.
    // Messages do quote the path of a file, so no file made here may have one of these words in
    // its name.
    for (const char* Secret : {"pw-file", "nine-char", "pw-env", "pw-cli"})
      EXPECT_EQ(Error.find(Secret), std::string::npos) << "never said: " << Error;
  }
  std::filesystem::remove_all(Folder);
}

}  // namespace
}  // namespace portico::server
