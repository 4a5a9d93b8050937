#include "tools/decode/decode_command.h"

#include "app/core/code_page_option.h"
#include "app/core/request_pipeline.h"
#include "http/capture_reader.h"
#include "http/request_conversion.h"
#include "records/record_book.h"
#include "records/record_store.h"
#include "text/command_line_errors.h"
#include "text/password_options.h"
#include "text/path_problem.h"
#include "text/version.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace portico::tools {
namespace {

struct TDecodeOptions {
  std::string Password;
  bool Crypto = false;
  bool Json = false;
  bool Show_Password = false;
  bool Strict = false;  // a request with a notice makes the status 1
  std::string Code_Page;
  std::string Records;  // fill this record store instead of printing
  std::vector<std::string> Files;
};

// How one capture went.
enum class TCaptureOutcome { Decoded, Bad_Input, Output_Failed };

// Call it only once RunDecode has put the resolved password into Options, since it is copied here.
app::TRequestSettings SettingsOf(const TDecodeOptions& Options) {
  app::TRequestSettings Settings;
  Settings.Password = FromUtf8(Options.Password);
  Settings.Crypto_Enable = Options.Crypto;
  Settings.Show_Fields = true;
  Settings.Show_Password = Options.Show_Password;
  Settings.Want_Json = Options.Json;
  // A store takes precedence over --json. Want_Stored asks for the row that RowOf later takes out
  // of the handled request.
  if (!Options.Records.empty()) {
    Settings.Want_Lines = false;
    Settings.Want_Json = false;
    Settings.Want_Stored = true;
  }
  // The tool shows the decoded request; the reply is the same for all and is left out.
  return Settings;
}

// Where the decoded requests go: printed, or into a record store.
struct TDecodeTarget {
  std::ostream& Out;
  records::TRecordBook* Records = nullptr;
  std::string Capture_File;  // the capture's absolute path; empty for standard input
  // Requests that carried a notice, counted over every capture.
  std::size_t* Noticed = nullptr;
};

// A request of a capture as a record store's row. A capture does not say when or from
// whom a request came: those columns stay empty.
records::TStoredRecord RowOf(app::THandledRequest& Handled, const TDecodeTarget& Target,
                             std::size_t Offset) {
  // Handled.Stored must be set, and is moved from, so this works once per request. DecodeCapture
  // calls it only when there is a book, which is the same case in which SettingsOf sets
  // Want_Stored.
  records::TStoredRecord Row = std::move(*Handled.Stored);
  // An offset is of use only with a file to look it up in, so requests from standard input get
  // neither.
  if (!Target.Capture_File.empty()) {
    Row.Capture_File = Target.Capture_File;
    Row.Capture_Offset = static_cast<std::int64_t>(Offset);
  }
  return Row;
}

// Decodes and prints (or stores) the requests of one capture as they are read; stops
// when the output cannot be written.
TCaptureOutcome DecodeCapture(const std::string& Name, std::istream& In,
                              const app::TRequestSettings& Settings, const TDecodeTarget& Target,
                              std::ostream& Err) {
  std::ostream& Out = Target.Out;
  http::TCaptureReader Reader(In);
  std::size_t Number = 0;
  while (auto Captured = Reader.Next()) {
    ++Number;
    app::THandledRequest Handled =
        app::HandleRequest(http::ConvertRequest(std::move(Captured->Request)), Settings);
    for (const std::string& Notice : Handled.Notices)
      Err << "portico-decode: " << Name << ": request " << Number << ": " << Notice << '\n';
    if (!Handled.Notices.empty() && Target.Noticed != nullptr) ++*Target.Noticed;
    if (Target.Records != nullptr) {
      Target.Records->Add(RowOf(Handled, Target, Captured->Offset));
      // Nobody waits on an import: it waits for the store's writer rather than fill its
      // queue beyond the bound (a failing file still drops what is beyond it).
      Target.Records->WaitForRoom();
      continue;
    }
    std::string Text;
    if (Handled.Json) {
      Text = *Handled.Json;
      Text += '\n';
    } else {
      for (const portico::TextView Line : Handled.Entry_Lines)
        Text.append(ToUtf8(Line)).append("\n");
    }
    Out << Text << std::flush;
    if (!Out) return TCaptureOutcome::Output_Failed;
  }
  if (Reader.Read_Failed()) {
    Err << "portico-decode: " << Name << ": cannot be read\n";
    return TCaptureOutcome::Bad_Input;
  }
  if (Reader.Error().empty()) return TCaptureOutcome::Decoded;
  Err << "portico-decode: " << Name << ": " << Reader.Error_Position() << ": " << Reader.Error()
      << '\n';
  if (Reader.Fault() == http::TCaptureFault::cfBad_Version)
    Err << "portico-decode: (a request line ends in \" HTTP/1.0\" or \" HTTP/1.1\", and the "
           "head's lines in CR LF or LF)\n";
  return TCaptureOutcome::Bad_Input;
}

// Opens File for DecodeCapture, or says why it cannot be read.
TCaptureOutcome DecodeFile(const std::string& File, const app::TRequestSettings& Settings,
                           TDecodeTarget Target, std::ostream& Err) {
  std::error_code Ec;
  // On some systems a directory opens like a file and fails only when read, so it is named here
  // first. With Ec the call does not throw; a missing file gives false and is reported by the open
  // below.
  if (std::filesystem::is_directory(File, Ec)) {
    Err << "portico-decode: " << File << ": cannot be read: is a directory\n";
    return TCaptureOutcome::Bad_Input;
  }
  std::ifstream Stream(File, std::ios::binary);
  if (!Stream) {
    Err << "portico-decode: " << File << ": cannot be read: " << std::strerror(errno) << '\n';
    return TCaptureOutcome::Bad_Input;
  }
  std::error_code Unresolved;
  // Target is this call's own copy, so the path does not carry over to the next capture. If the
  // path cannot be resolved it stays empty, and RowOf then records no file.
  Target.Capture_File = std::filesystem::absolute(File, Unresolved).string();
  return DecodeCapture(File, Stream, Settings, Target, Err);
}

}  // namespace

int RunDecode(int Argc, const char* const* Argv, std::istream& In, std::ostream& Out,
              std::ostream& Err) {
  TDecodeOptions Options;
  CLI::App App{
      "Decodes captured device requests (raw HTTP/1.x, back to back) as the Portico "
      "server does, and prints the log entry and the decoded record of each."};
  App.name("portico-decode");
  App.set_version_flag("--version", "portico-decode " + std::string(Version),
                       "print the version and exit");
  const TPasswordOptions Password_Options(App, "password shared with the device");
  App.add_flag("--crypto", Options.Crypto, "blocks and parts are enciphered");
  App.add_flag("--json", Options.Json, "one JSON object per request, one per line");
  App.add_flag("--show-password", Options.Show_Password,
               "show the device's numeric Password instead of a mask");
  App.add_flag("--strict", Options.Strict,
               "exit with status 1 when a request carried a notice (a block or part that "
               "does not fit the cipher setting), unless an error makes it 2");
  App.add_option("--codepage", Options.Code_Page,
                 "the host's 8-bit code page (default WINDOWS-1254)")
      ->type_name("NAME");
  App.add_option("--records", Options.Records,
                 "store every request in this record store (a SQLite file, created when "
                 "missing; what portico-server --records keeps) instead of printing it")
      ->type_name("STORE");
  App.add_option("FILE", Options.Files, "capture files; standard input when none or \"-\"")
      ->type_name("");
  try {
    App.parse(Argc, Argv);
  } catch (const CLI::Success& E) {  // --help or --version
    return App.exit(E, Out, Err);
  } catch (const CLI::ParseError& E) {
    Err << "portico-decode: " << CommandLineErrorText(App, E)
        << "\n(portico-decode --help lists the options)\n";
    return 2;
  }
  // The store is made when missing: its folder must be there, and it must be a file.
  if (!Options.Records.empty())
    if (const std::string Problem = PathProblem(Options.Records, TPathUse::puWriteFile);
        !Problem.empty()) {
      Err << "portico-decode: --records " << Options.Records << ": " << Problem << '\n';
      return 2;
    }

  if (!app::ApplyCodePageOption(Options.Code_Page, "portico-decode", Err)) return 2;
  const TPassword Resolved = Password_Options.Resolve();
  if (!Resolved.Error.empty()) {
    Err << "portico-decode: " << Resolved.Error << '\n';
    return 2;
  }
  for (const std::string& Warning : Resolved.Warnings)
    Err << "portico-decode: warning: " << Warning << '\n';
  Options.Password = Resolved.Value;
  // A password in the environment is there for every run, with --crypto or without.
  if (Resolved.Origin != TPasswordOrigin::poNone &&
      Resolved.Origin != TPasswordOrigin::poEnvironment && !Options.Crypto)
    Err << "portico-decode: " << Resolved.Named << " has no effect without --crypto\n";
  if (Options.Files.empty()) Options.Files.push_back("-");

  const app::TRequestSettings Settings = SettingsOf(Options);
  std::unique_ptr<records::TRecordBook> Records;
  if (!Options.Records.empty()) {
    records::TRecordBookOptions Book;
    Book.Store_Path = Options.Records;
    Book.Ring_Records = 0;
    try {
      Records = std::make_unique<records::TRecordBook>(
          std::move(Book), [&Err](const std::string& Message) {
            Err << ("portico-decode: " + Message + '\n') << std::flush;
          });
    } catch (const std::exception& E) {
      Err << "portico-decode: " << E.what() << '\n';
      return 2;
    }
  }
  std::size_t Noticed = 0;
  const TDecodeTarget Target{Out, Records.get(), {}, &Noticed};
  bool AllGood = true;
  for (const std::string& File : Options.Files) {
    const TCaptureOutcome Outcome = File == "-"
                                        ? DecodeCapture("standard input", In, Settings, Target, Err)
                                        : DecodeFile(File, Settings, Target, Err);
    if (Outcome == TCaptureOutcome::Output_Failed) {
      Err << "portico-decode: standard output: cannot be written\n";
      return 2;
    }
    AllGood = AllGood && Outcome == TCaptureOutcome::Decoded;
  }
  if (Records) {
    Records->Flush();
    const records::TRecordStore& Store = *Records->Store();
    Err << "portico-decode: " << Store.Stored() << " records stored in " << Store.Path();
    if (Store.Not_Stored() > 0) Err << ", " << Store.Not_Stored() << " not stored";
    Err << '\n';
    if (Store.Not_Stored() > 0) AllGood = false;
  }
  Out.flush();
  if (!Out) {
    Err << "portico-decode: standard output: cannot be written\n";
    return 2;
  }
  if (!AllGood) return 2;
  return Options.Strict && Noticed > 0 ? 1 : 0;
}

}  // namespace portico::tools
