#include "app/server/command_line.h"

#include "app/core/request_capture.h"
#include "app/core/server_settings.h"
#include "text/command_line_errors.h"
#include "text/decimal_text.h"
#include "text/option_checks.h"
#include "text/password_options.h"
#include "text/path_problem.h"
#include "text/text.h"
#include "text/version.h"
#include "web/web_server.h"

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

namespace portico::server {

namespace {

// Seconds as the command line gives them (read as SecondsCheck reads them, a point whatever
// the locale), turned into a span of time; from 0.001 to one day (written so that nan fails
// too).
bool SecondsToSpan(const std::string& Text, std::chrono::milliseconds& Span) {
  const std::optional<double> Seconds = ParseDecimalNumber(Text);
  if (!Seconds || !(*Seconds >= 0.001 && *Seconds <= 86400)) return false;
  Span = std::chrono::milliseconds(std::llround(*Seconds * 1000));
  return true;
}

std::string SpanToSeconds(std::chrono::milliseconds Span) {
  return FixedDecimal(static_cast<double>(Span.count()) / 1000, 3);
}

// What is wrong with the paths of the files the server writes, before anything opens them:
// a library's "unable to open database file" says neither which option nor what is wrong.
std::string CheckPaths(const app::TProgramOptions& Options) {
  const struct {
    const char* Name;
    const std::string& Path;  // empty: not given
    TPathUse Use;
  } Paths[] = {
      {"--records", Options.Records, TPathUse::puWriteFile},
      // The token's folders are made when missing, as the default's are.
      {"--web-token-file", Options.Web_Token_File, TPathUse::puWriteFileMakingFolders},
  };
  for (const auto& Option : Paths) {
    if (Option.Path.empty()) continue;
    if (const std::string Problem = PathProblem(Option.Path, Option.Use); !Problem.empty())
      return std::string(Option.Name) + " " + Option.Path + ": " + Problem;
  }
  return {};
}

// The same for the capture, which is no reason to refuse the start: the server answers
// without it and tries its file again at every request, which a folder made later lets it
// open.
std::string CaptureWarning(const std::string& Capture) {
  if (Capture.empty()) return {};
  const std::string Problem = PathProblem(
      Capture, app::IsDailyCapturePath(Capture) ? TPathUse::puWriteFolder : TPathUse::puWriteFile);
  if (Problem.empty()) return {};
  return "--capture " + Capture + ": " + Problem +
         " (devices are still answered; each request tries the file again)";
}

// An IPv4 or IPv6 address in its usual text form, e.g. "127.0.0.1" or "::1".
std::string CheckAddress(const std::string& Text) {
  // Sixteen bytes, room for either family; only inet_pton's verdict matters and the bytes are
  // dropped. Host names fail here, since nothing is looked up.
  in6_addr Scratch{};
  if (inet_pton(AF_INET, Text.c_str(), &Scratch) == 1 ||
      inet_pton(AF_INET6, Text.c_str(), &Scratch) == 1)
    return {};
  // CLI11 takes a non-empty text from a check as the error and an empty one as acceptance.
  return "\"" + Text + "\" is not an IPv4 or IPv6 address";
}

// The options that only one front end reads, given to the other: named, so that nobody
// believes they took effect.
std::string OptionsOfTheOtherMode(const CLI::App& App, bool Headless) {
  // Each name here must also be declared on App: get_option throws for one it does not know, so a
  // renamed option has to change in both places.
  const std::vector<std::string> Window_Only = {"--listen", "--no-clear", "--header-lines",
                                                "--screenshot", "--report-latency"};
  const std::vector<std::string> Headless_Only = {"--json"};
  std::string Given;
  // Walks the list of the mode that was not chosen. With --headless --listen --no-clear the result
  // begins "--listen, --no-clear: only the window reads this".
  for (const std::string& Name : Headless ? Window_Only : Headless_Only) {
    // The count tells whether the option was typed, even when its value equals the default.
    if (App.get_option(Name)->count() == 0) continue;
    if (!Given.empty()) Given += ", ";
    Given += Name;
  }
  if (Given.empty()) return {};
  return Headless ? Given + ": only the window reads this; leave it out with --headless"
                  : Given + ": only the headless server reads this; add --headless";
}

// What the options say that the chosen front end cannot do: empty when all is well.
std::string CheckForMode(const CLI::App& App, const app::TProgramOptions& Options,
                         const std::string& Password_Named) {
  if (std::string Other = OptionsOfTheOtherMode(App, Options.Headless); !Other.empty())
    return Other;
  if (Options.Headless && Options.Delay) {
    // The headless server has no field to correct: a delay it cannot read is refused.
    if (!app::ConvertResponseDelay(FromUtf8(*Options.Delay)).Error.empty())
      return "--delay must be a whole number of seconds (got \"" + *Options.Delay + "\")";
  }
  const std::size_t Password_Length = FromUtf8(Options.Password).size();
  if (!Options.Headless && Password_Length > app::Window_Password_Length)
    return Password_Named + " is " + std::to_string(Password_Length) +
           " characters; the window's password field holds at most " +
           std::to_string(app::Window_Password_Length) +
           " (the headless server takes a longer one)";
  return {};
}

}  // namespace

TParsedOptions ParseCommandLine(int Argc, const char* const* Argv, std::ostream& Out,
                                std::ostream& Err) {
  app::TProgramOptions Options;
  http::TServerOptions& Server = Options.Listener.Server;
  app::TCaptureOptions& Capture = Options.Listener.Capture;
  std::string Delay;
  // Numbers with a fraction are taken as text and read here: CLI11 reads them with the
  // locale's decimal separator, a comma in Turkish.
  std::string Request_Timeout_Seconds = SpanToSeconds(Server.Request_Timeout);
  std::string Idle_Timeout_Seconds = SpanToSeconds(Server.Idle_Timeout);
  std::string Late_After_Seconds = SpanToSeconds(Options.Late_After);
  std::string Offline_After_Seconds = SpanToSeconds(Options.Offline_After);
  const TOptionCheck Seconds_Check = SecondsCheck(0.001, 86400);
  std::vector<std::string> Fsync_Words;
  for (const auto& [Word, Policy] : app::Capture_Fsync_Words) Fsync_Words.emplace_back(Word);
  std::string Fsync_Word;
  CLI::App App{
      "The Portico test server: answers every device request with the fixed reply "
      "and logs what it carried."};
  App.name("portico-server");
  App.set_version_flag("--version", "portico-server " + std::string(Version),
                       "print the version and exit");
  App.add_flag("--headless", Options.Headless,
               "run without a window; the log goes to standard output");
  CLI::Option* Port_Option =
      App.add_option("--port", Options.Port,
                     "TCP port (headless: default 5000, 0 picks a free one; window: the port "
                     "field, default 80)")
          ->type_name("PORT")
          ->check(WholeNumberCheck(0, 65535));
  App.add_option("--bind", Server.Bind_Addresses,
                 "listen on this address only (IPv4 or IPv6; repeat for several; default: "
                 "every address)")
      ->type_name("ADDRESS")
      ->check([](const std::string& Text) { return CheckAddress(Text); });
  const TPasswordOptions Password_Options(
      App, "password shared with the device (the window's field holds 8 characters)");
  App.add_flag("--crypto", Options.Crypto, "blocks and parts are enciphered");
  CLI::Option* Delay_Option =
      App.add_option("--delay", Delay, "delay every reply by this many whole seconds (decimal)")
          ->type_name("SECONDS");
  App.add_flag("--show-fields", Options.Show_Fields, "the log shows the whole decoded record too");
  App.add_flag("--json", Options.Json,
               "standard output gets one JSON object per request instead of the log");
  App.add_option("--codepage", Options.Code_Page,
                 "the host's 8-bit code page (default WINDOWS-1254)")
      ->type_name("NAME");
  App.add_flag("--no-clear", Options.No_Clear,
               "window: the log keeps every entry (the clear switch starts off)");
  App.add_flag("--listen", Options.Listen, "window: start listening at once");
  App.add_flag("--header-lines", Options.Header_Lines,
               "window: each entry starts with a line of time, peer, request and fields, as "
               "the headless log's do (the check box starts on)");
  // Hidden: for the README's picture and the window's measurements.
  App.add_option("--screenshot", Options.Screenshot)->group("");
  App.add_flag("--report-latency", Options.Report_Latency)->group("");
  App.add_option("--max-body", Server.Max_Body, "largest request body in bytes (default 16 MiB)")
      ->type_name("BYTES")
      ->check(WholeNumberCheck(1, UINT64_MAX));
  App.add_option("--backlog", Server.Backlog,
                 "listen backlog passed to the system (default SOMAXCONN, 4096, which the "
                 "system caps at net.core.somaxconn; 0 queues one connection, and a burst of "
                 "connects beyond it waits for the clients' retransmissions)")
      ->type_name("N")
      ->check(WholeNumberCheck(0, 65535));
  App.add_option("--request-timeout", Request_Timeout_Seconds,
                 "seconds within which a request that has started must be complete (default 30)")
      ->type_name("SECONDS")
      ->check(Seconds_Check);
  App.add_option("--idle-timeout", Idle_Timeout_Seconds,
                 "seconds after which an idle kept-alive connection is closed (default 300)")
      ->type_name("SECONDS")
      ->check(Seconds_Check);
  App.add_option("--max-connections", Server.Max_Connections,
                 "connections held at once (default 0: the descriptor limit, raised to its "
                 "hard limit, less a reserve); when full, the connection idle longest is "
                 "closed for a new one")
      ->type_name("N")
      ->check(WholeNumberCheck(0, 10000000));
  App.add_option("--io-threads", Server.Threads,
                 "threads serving the connections (default 0: one per CPU the server may run on)")
      ->type_name("N")
      ->check(WholeNumberCheck(0, 256));
  // The capture.
  App.add_option("--capture", Capture.Path,
                 "append every request to FILE as raw HTTP (what portico-decode reads); a "
                 "path ending in / or an existing folder gets daily files "
                 "portico-YYYY-MM-DD.http by the local date")
      ->type_name("FILE|DIR/");
  CLI::Option* Fsync_Option =
      App.add_option("--capture-fsync", Fsync_Word,
                     "force the capture to the disk after every request, once a second or never "
                     "(default second)")
          ->check(WordCheck(Fsync_Words))
          ->type_name("request|second|never");
  // The records and the web page.
  App.add_option("--records", Options.Records,
                 "keep every answered request in FILE, a SQLite database (created when "
                 "missing) that the web page and `sqlite3 FILE` read")
      ->type_name("FILE");
  std::string Web;
  CLI::Option* Web_Option =
      App.add_option("--web", Web,
                     "serve a live web page of the answered requests on PORT of ADDRESS "
                     "(default 127.0.0.1: this machine only; name 0.0.0.0 or [::] for others)")
          ->type_name("[ADDRESS:]PORT")
          ->check([](const std::string& Text) {
            std::string Error;
            return web::ParseWebAddress(Text, Error) ? std::string() : Error;
          });
  CLI::Option* Web_Token_Option =
      App.add_option("--web-token-file", Options.Web_Token_File,
                     "the web page's token (what a request that changes something sends as "
                     "Authorization: Bearer TOKEN): taken from FILE when it holds one, else made "
                     "and written there with mode 0600 (default: a new one each start, in "
                     "$RUNTIME_DIRECTORY/web-token, $XDG_RUNTIME_DIR/portico/web-token or "
                     "~/.cache/portico/web-token)")
          ->type_name("FILE");
  App.add_option("--reply-commands", Options.Reply_Commands,
                 "answer with the reply envelope for the request's session, carrying the "
                 "commands of FILE (one a line, read again when it changes; enciphered with "
                 "--crypto) instead of the fixed reply")
      ->type_name("FILE");
  App.add_option("--command-timeout", Options.Command_Timeout,
                 "seconds a command queued for a device waits, once sent, for the device's "
                 "completion before it is sent again or expires, when it names no Timeout of "
                 "its own (default 300)")
      ->check(WholeNumberCheck(1, 86400))
      ->type_name("SECONDS");
  // The devices.
  App.add_option("--late-after", Late_After_Seconds,
                 "seconds without a request after which a device whose heartbeat interval is "
                 "not known yet is late (default 60; then twice its interval)")
      ->type_name("SECONDS")
      ->check(Seconds_Check);
  App.add_option("--offline-after", Offline_After_Seconds,
                 "seconds without a request after which such a device is offline (default "
                 "180; then three times its interval)")
      ->type_name("SECONDS")
      ->check(Seconds_Check);
  try {
    App.parse(Argc, Argv);
  } catch (const CLI::Success& E) {  // --help or --version
    return {std::nullopt, App.exit(E, Out, Err)};
  } catch (const CLI::ParseError& E) {
    Err << "portico-server: " << CommandLineErrorText(App, E)
        << "\n(portico-server --help lists the options)\n";
    return {std::nullopt, 2};
  }
  if (Fsync_Option->count() > 0) Capture.Fsync = *app::ParseCaptureFsync(Fsync_Word);
  for (const auto& [Name, Seconds, Span] :
       {std::tuple{"--request-timeout", &Request_Timeout_Seconds, &Server.Request_Timeout},
        std::tuple{"--idle-timeout", &Idle_Timeout_Seconds, &Server.Idle_Timeout},
        std::tuple{"--late-after", &Late_After_Seconds, &Options.Late_After},
        std::tuple{"--offline-after", &Offline_After_Seconds, &Options.Offline_After}}) {
    if (!SecondsToSpan(*Seconds, *Span)) {
      Err << "portico-server: " << Name << " must be a number of seconds from 0.001 to 86400\n";
      return {std::nullopt, 2};
    }
  }
  if (Options.Offline_After < Options.Late_After) {
    Err << "portico-server: --offline-after must not be less than --late-after\n";
    return {std::nullopt, 2};
  }
  Options.Port_Given = Port_Option->count() > 0;
  if (Delay_Option->count() > 0) Options.Delay = Delay;
  if (Web_Option->count() > 0) Options.Web = Web;
  if (Web_Token_Option->count() > 0 && !Options.Web) {
    Err << "portico-server: --web-token-file: only the web page reads this; add --web\n";
    return {std::nullopt, 2};
  }
  const TPassword Resolved = Password_Options.Resolve();
  if (!Resolved.Error.empty()) {
    Err << "portico-server: " << Resolved.Error << "\n";
    return {std::nullopt, 2};
  }
  for (const std::string& Warning : Resolved.Warnings)
    Err << "portico-server: warning: " << Warning << "\n";
  Options.Password = Resolved.Value;
  if (const std::string Problem = CheckForMode(App, Options, Resolved.Named); !Problem.empty()) {
    Err << "portico-server: " << Problem << "\n";
    return {std::nullopt, 2};
  }
  if (const std::string Problem = CheckPaths(Options); !Problem.empty()) {
    Err << "portico-server: " << Problem << "\n";
    return {std::nullopt, 2};
  }
  if (const std::string Warning = CaptureWarning(Capture.Path); !Warning.empty())
    Err << "portico-server: warning: " << Warning << "\n";
  if (Options.Headless && FromUtf8(Options.Password).size() > app::Window_Password_Length)
    Err << "portico-server: warning: " << Resolved.Named << " is "
        << FromUtf8(Options.Password).size()
        << " characters; the window's password field holds at most " << app::Window_Password_Length
        << ", so only the headless server takes this one\n";
  return {std::move(Options), 0};
}

}  // namespace portico::server
