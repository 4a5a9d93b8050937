#include "tools/device/device_options.h"

#include "text/command_line_errors.h"
#include "text/decimal_text.h"
#include "text/password_options.h"
#include "text/path_problem.h"
#include "text/version.h"
#include "tools/device/message_arguments.h"
#include "tools/device/message_error.h"
#include "tools/device/vocabulary_help.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>

namespace portico::tools {
namespace {

std::string Quoted(std::string_view Text) { return "\"" + std::string(Text) + "\""; }

// The options take text and this file reads the numbers itself: CLI11 reads "-5" into an
// unsigned count as a huge one, "010" as octal, and "nan" or "1e300" as seconds.
struct TOptionText {
  std::string Count = "0";
  std::string Concurrency = "1";
  std::string Timeout = "10";
  std::string Devices = "1";
  std::string Rate;
};

void CheckOptions(const TOptionText& Text, TDeviceOptions& Options) {
  Options.Count = ParseWholeNumber("--count", Text.Count, 0, SIZE_MAX);
  Options.Concurrency = ParseWholeNumber("--concurrency", Text.Concurrency, 1, MaxConcurrency);
  Options.Timeout = ParseTimeout(Text.Timeout);
  Options.Devices = ParseWholeNumber("--devices", Text.Devices, 1, MaxDevices);
  if (!Text.Rate.empty()) Options.Rate = ParseRate(Text.Rate);
  if (Options.Count == 0 && Options.Rate > 0)
    throw TMessageError("--rate paces a load: give --count N too");
  if (Options.Count == 0 && !Options.Dry_Run && Options.Devices > 1)
    throw TMessageError(
        "--devices shapes a load: give --count N too (or --dry-run to see "
        "each device's request)");
  if (!Options.Replay_Files.empty() && Options.Devices > 1)
    throw TMessageError(
        "--replay sends the captured requests as they are: --devices would be "
        "ignored");
  if (Options.Code_Page && Options.Code_Page->empty())
    throw TMessageError("--codepage needs a code page name, e.g. WINDOWS-1254 or 1252");
  if (!Options.Replay_Files.empty() && (!Options.Fields.empty() || Options.Form_Given))
    throw TMessageError(
        "--replay sends the captured requests as they are: message arguments (NAME=VALUE) "
        "and --form would be ignored");
  for (const std::string& File : Options.Replay_Files)
    if (const std::string Problem = PathProblem(File, TPathUse::puReadFile); !Problem.empty())
      throw TMessageError(std::string("--replay ").append(File).append(": ").append(Problem));
}

}  // namespace

std::size_t ParseWholeNumber(std::string_view Option, std::string_view Text, std::size_t Min,
                             std::size_t Max) {
  const std::string Range =
      Max == SIZE_MAX ? "a whole number, " + std::to_string(Min) + " or more"
                      : "a whole number from " + std::to_string(Min) + " to " + std::to_string(Max);
  const std::string Message =
      std::string(Option) + " must be " + Range + " (got " + Quoted(Text) + ")";
  const std::optional<std::size_t> Number = ParseDecimal<std::size_t>(Text);
  if (!Number || *Number < Min || *Number > Max) throw TMessageError(Message);
  return *Number;
}

double ParseRate(std::string_view Text) {
  double Rate = 0;
  const char* const End = Text.data() + Text.size();
  const auto [Stop, Error] = std::from_chars(Text.data(), End, Rate);
  // Written so that NaN fails the range test too.
  if (Text.empty() || Error != std::errc() || Stop != End || !(Rate >= 0.001 && Rate <= MaxRate))
    throw TMessageError("--rate must be a number of requests a second from 0.001 to " +
                        std::to_string(static_cast<long long>(MaxRate)) + " (got " + Quoted(Text) +
                        ")");
  return Rate;
}

std::chrono::milliseconds ParseTimeout(std::string_view Text) {
  double Seconds = 0;
  const char* const End = Text.data() + Text.size();
  const auto [Stop, Error] = std::from_chars(Text.data(), End, Seconds);
  const double Max_Seconds = static_cast<double>(MaxTimeout.count()) / 1000.0;
  // Written so that NaN fails the range test too.
  if (Text.empty() || Error != std::errc() || Stop != End ||
      !(Seconds >= 0.001 && Seconds <= Max_Seconds))
    throw TMessageError("--timeout must be a number of seconds from 0.001 to " +
                        std::to_string(static_cast<long long>(Max_Seconds)) + " (got " +
                        Quoted(Text) + ")");
  // Rounds to the nearest millisecond: 0.0126 s is 12.6 ms and becomes 13. The lower bound of
  // 0.001 keeps the result from being 0.
  return std::chrono::milliseconds(std::llround(Seconds * 1000.0));
}

std::optional<int> ParseDeviceOptions(int Argc, const char* const* Argv, TDeviceOptions& Options,
                                      std::ostream& Out, std::ostream& Err) {
  TOptionText Text;
  std::string Code_Page;
  CLI::App App{
      "Sends a device message to a Portico server, as a device does: NAME=VALUE pairs "
      "under the protocol's long names (Data as hex), other names as user parameters."};
  App.name("portico-device");
  App.footer(VocabularyHelp());
  App.set_version_flag("--version", "portico-device " + std::string(Version),
                       "print the program's version and exit");
  App.add_option("--url", Options.Url, "server URL, [http://]host[:port][/path]")
      ->type_name("URL")
      ->capture_default_str();
  App.add_option("--form", Options.Form, "the request's form: " + DeviceFormChoices())
      ->type_name("FORM")
      ->capture_default_str();
  const TPasswordOptions Password_Options(App, "password shared with the server");
  App.add_flag("--crypto", Options.Crypto, "encipher blocks and multipart parts");
  CLI::Option* Code_Page_Option =
      App.add_option("--codepage", Code_Page, "the host's 8-bit code page (default WINDOWS-1254)")
          ->type_name("NAME");
  App.add_flag("--dry-run", Options.Dry_Run,
               "write the raw request to standard output, send nothing");
  App.add_option("--count", Text.Count, "load mode: send the request N times")->type_name("N");
  App.add_option("--concurrency", Text.Concurrency, "load mode: over C keep-alive connections")
      ->type_name("C")
      ->capture_default_str();
  App.add_option("--devices", Text.Devices,
                 "load mode: play N devices, the message's Device_Id (1 when it names none) "
                 "and the N-1 after it, in turn (with --dry-run: each one's request)")
      ->type_name("N");
  App.add_option("--rate", Text.Rate,
                 "load mode: send R requests a second in all (default: as fast as replies come)")
      ->type_name("R");
  App.add_option("--timeout", Text.Timeout, "seconds to wait for a reply, 0.001 to 86400")
      ->type_name("SECONDS")
      ->capture_default_str();
  App.add_option("NAME=VALUE", Options.Fields, "the message")->type_name("");
  App.add_option("--replay", Options.Replay_Files,
                 "send the requests captured in these files (raw HTTP requests back to back, "
                 "as portico-decode reads them) unchanged but for the Host header, in order; "
                 "with --count, cycle through them")
      ->type_name("FILE")
      ->expected(1, -1);
  try {
    App.parse(Argc, Argv);
  } catch (const CLI::Success& E) {  // --help or --version
    return App.exit(E, Out, Err);
  } catch (const CLI::ParseError& E) {
    Err << "portico-device: " << CommandLineErrorText(App, E)
        << "\n(portico-device --help lists the options)\n";
    return 2;
  }
  if (Code_Page_Option->count() > 0) Options.Code_Page = Code_Page;
  Options.Form_Given = App.get_option("--form")->count() > 0;
  try {
    CheckOptions(Text, Options);
  } catch (const TMessageError& E) {
    Err << "portico-device: " << E.what() << '\n';
    return 2;
  }
  TPassword Resolved = Password_Options.Resolve();
  if (!Resolved.Error.empty()) {
    Err << "portico-device: " << Resolved.Error << '\n';
    return 2;
  }
  for (const std::string& Warning : Resolved.Warnings)
    Err << "portico-device: warning: " << Warning << '\n';
  Options.Password = std::move(Resolved.Value);
  Options.Password_Origin = Resolved.Origin;
  Options.Password_Named = std::move(Resolved.Named);
  return std::nullopt;
}

}  // namespace portico::tools
