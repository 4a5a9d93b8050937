#include "tools/ctl/ctl_options.h"

#include "text/command_line_errors.h"
#include "text/decimal_text.h"
#include "text/path_problem.h"
#include "text/version.h"
#include "tools/device/message_error.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>
#include <string_view>
#include <vector>

namespace portico::tools::ctl {
namespace {

// The options take text and this file reads the numbers itself: CLI11 would read "-5"
// into an unsigned number as a huge one and "010" as octal.
struct TOptionText {
  std::string Wait_Seconds = "30";
  std::optional<std::string> Process_Id;
  std::optional<std::string> Timeout;
  std::optional<std::string> Resends;
  std::string Wait_Timeout = std::to_string(Max_Wait_Seconds);
};

std::uint64_t WholeNumber(std::string_view Option, const std::string& Text, std::uint64_t Min,
                          std::uint64_t Max) {
  const auto Number = ParseDecimal<std::uint64_t>(Text);
  if (!Number || *Number < Min || *Number > Max)
    throw TMessageError(std::string(Option) + " must be a whole number from " +
                        std::to_string(Min) + " to " + std::to_string(Max) + " (got \"" + Text +
                        "\")");
  return *Number;
}

void CheckOptions(const TOptionText& Text, TCtlOptions& Options) {
  Options.Wait_Seconds =
      static_cast<unsigned>(WholeNumber("--timeout", Text.Wait_Seconds, 0, Max_Wait_Seconds));
  if (Text.Process_Id)
    Options.Queue.Process_Id =
        static_cast<std::uint32_t>(WholeNumber("--process-id", *Text.Process_Id, 0, UINT32_MAX));
  if (Text.Timeout)
    Options.Queue.Timeout =
        static_cast<unsigned>(WholeNumber("--timeout", *Text.Timeout, 1, 86400));
  if (Text.Resends)
    Options.Queue.Resends = static_cast<unsigned>(WholeNumber("--resends", *Text.Resends, 0, 100));
  Options.Queue.Wait_Timeout =
      static_cast<unsigned>(WholeNumber("--wait-timeout", Text.Wait_Timeout, 1, Max_Wait_Seconds));
  if (Options.Command == TCtlCommand::ccCommand || Options.Command == TCtlCommand::ccCancel)
    WholeNumber("the command's Id", Options.Id, 1, INT64_MAX);
  if (Options.Id.empty() &&
      (Options.Command == TCtlCommand::ccDevice || Options.Command == TCtlCommand::ccForget ||
       Options.Command == TCtlCommand::ccQueue))
    throw TMessageError("the device's Id is empty");
  if (Options.Command == TCtlCommand::ccQueue && Options.Queue.Command.empty())
    throw TMessageError("the command to queue is empty");
  if (std::string Why = CheckFilters(Options.Filters); !Why.empty()) throw TMessageError(Why);
  if (Options.Token_File)
    if (const std::string Problem = PathProblem(*Options.Token_File, TPathUse::puReadFile);
        !Problem.empty())
      throw TMessageError("--token-file " + *Options.Token_File + ": " + Problem);
}

// A token in an argument is refused before anything else: `ps` shows every argument to
// every user of the machine.
bool NamesTokenOption(std::string_view Argument) {
  return Argument == "--token" || Argument.starts_with("--token=");
}

// CLI11 says "A subcommand is required" both when none was given and when the first word
// is none of them; say which, with the commands there are.
std::string NoCommandText(CLI::App& App, int Argc, const char* const* Argv) {
  std::string Commands;
  for (const CLI::App* Sub : App.get_subcommands({}))
    Commands += (Commands.empty() ? "" : ", ") + Sub->get_name();
  for (int I = 1; I < Argc; ++I) {
    const std::string_view Argument = Argv[I];
    if (Argument == "--url" || Argument == "--token-file") {
      ++I;  // its value
      continue;
    }
    if (Argument.starts_with("-")) continue;
    return "unknown command \"" + std::string(Argument) + "\" (commands: " + Commands + ")";
  }
  return "no command given (commands: " + Commands + ")";
}

void AddFilters(CLI::App& Command, TFilterUse Use, TRecordFilters& Filters) {
  for (std::size_t I = 0; I < Filter_Count; ++I) {
    const TFilterOption& Filter = Filter_Options[I];
    if (Filter.Use != TFilterUse::fuBoth && Filter.Use != Use) continue;
    Command.add_option(std::string(Filter.Option), Filters.Values[I], std::string(Filter.Help))
        ->type_name(std::string(Filter.Value_Name));
  }
}

}  // namespace

std::optional<int> ParseCtlOptions(int Argc, const char* const* Argv, TCtlOptions& Options,
                                   std::ostream& Out, std::ostream& Err) {
  for (int I = 1; I < Argc; ++I) {
    if (std::string_view(Argv[I]) == "--") break;
    if (NamesTokenOption(Argv[I])) {
      Err << "portico-ctl: the token is not taken on the command line (ps shows it to every "
             "user): give it in --token-file FILE or in PORTICO_TOKEN\n";
      return 2;
    }
  }

  TOptionText Text;
  CLI::App App{
      "Asks a Portico server's web API about its devices and records, and queues commands "
      "for devices."};
  App.name("portico-ctl");
  App.set_version_flag("--version", "portico-ctl " + std::string(Version),
                       "print the program's version and exit");
  App.add_option("--url", Options.Url, "the server's web API: http://host:port of its --web option")
      ->type_name("URL")
      ->capture_default_str();
  App.add_option("--token-file", Options.Token_File,
                 "read the API's token from the first line of FILE (else from PORTICO_TOKEN)")
      ->type_name("FILE");
  App.add_flag("--json", Options.Json, "print the server's JSON as it came, one object a line");
  App.require_subcommand(1);
  App.fallthrough();

  CLI::App* Devices = App.add_subcommand("devices", "list the devices the server has seen");
  CLI::App* Device = App.add_subcommand("device", "show one device");
  Device->add_option("ID", Options.Id, "the device: its Device_Id, or peer:ADDRESS")
      ->type_name("")
      ->required();
  CLI::App* Forget = App.add_subcommand("forget", "forget a device (its queued commands stay)");
  Forget->add_option("ID", Options.Id, "the device: its Device_Id, or peer:ADDRESS")
      ->type_name("")
      ->required();
  CLI::App* Records = App.add_subcommand("records", "list records, newest first");
  AddFilters(*Records, TFilterUse::fuRecords, Options.Filters);
  CLI::App* Wait = App.add_subcommand("wait", "wait for the next record that the filters match");
  AddFilters(*Wait, TFilterUse::fuWait, Options.Filters);
  Wait->add_option("--timeout", Text.Wait_Seconds, "seconds to wait, 0 to 300")
      ->type_name("S")
      ->capture_default_str();

  CLI::App* Queue = App.add_subcommand("queue", "queue a command for a device");
  Queue->add_option("ID", Options.Id, "the device's Device_Id")->type_name("")->required();
  Queue->add_option("COMMAND", Options.Queue.Command, "the command, one line")
      ->type_name("")
      ->required();
  Queue->add_option("--process-id", Text.Process_Id, "tag the command with this Process_Id")
      ->type_name("N");
  Queue
      ->add_option("--timeout", Text.Timeout,
                   "seconds the device has to complete it, 1 to 86400 (server's default 300)")
      ->type_name("S");
  Queue->add_option("--resends", Text.Resends, "times it is sent again when it expires, 0 to 100")
      ->type_name("N");
  Queue->add_flag("--wait", Options.Queue.Wait,
                  "then wait until it is completed, failed, expired or cancelled");
  Queue->add_option("--wait-timeout", Text.Wait_Timeout, "seconds --wait waits, 1 to 300")
      ->type_name("S")
      ->capture_default_str();
  CLI::App* Command = App.add_subcommand("command", "show one command");
  Command->add_option("ID", Options.Id, "the command's Id")->type_name("")->required();
  CLI::App* Cancel = App.add_subcommand("cancel", "cancel a command not yet sent");
  Cancel->add_option("ID", Options.Id, "the command's Id")->type_name("")->required();

  App.footer(
      "The token (needed to change anything, and for every request to a server whose web "
      "port is not on loopback) is in the file the server names at start; give it with "
      "--token-file FILE or PORTICO_TOKEN, never as an argument.\n"
      "Exit status: 0 when it happened, 1 when it did not (not found, refused, failed, "
      "timed out), 2 for bad usage or when the server cannot be reached.");

  try {
    App.parse(Argc, Argv);
  } catch (const CLI::Success& E) {  // --help or --version
    return App.exit(E, Out, Err);
  } catch (const CLI::ParseError& E) {
    const std::vector<CLI::App*> Subcommands = App.get_subcommands({});
    const std::vector<std::string> Left = App.remaining(true);
    // An unknown option before any command is said as such, not as a missing command.
    const bool No_Command = std::none_of(Subcommands.begin(), Subcommands.end(),
                                         [](const CLI::App* Sub) { return Sub->parsed(); }) &&
                            std::none_of(Left.begin(), Left.end(), [](const std::string& Argument) {
                              return Argument.starts_with("-");
                            });
    Err << "portico-ctl: "
        << (No_Command && E.get_name() == "RequiredError" ? NoCommandText(App, Argc, Argv)
                                                          : CommandLineErrorText(App, E))
        << "\n(portico-ctl --help lists the commands)\n";
    return 2;
  }
  const std::pair<CLI::App*, TCtlCommand> Commands[] = {
      {Devices, TCtlCommand::ccDevices}, {Device, TCtlCommand::ccDevice},
      {Forget, TCtlCommand::ccForget},   {Records, TCtlCommand::ccRecords},
      {Wait, TCtlCommand::ccWait},       {Queue, TCtlCommand::ccQueue},
      {Command, TCtlCommand::ccCommand}, {Cancel, TCtlCommand::ccCancel},
  };
  for (const auto& [Sub, Which] : Commands)
    if (Sub->parsed()) Options.Command = Which;
  try {
    CheckOptions(Text, Options);
  } catch (const TMessageError& E) {
    Err << "portico-ctl: " << E.what() << '\n';
    return 2;
  }
  return std::nullopt;
}

}  // namespace portico::tools::ctl
