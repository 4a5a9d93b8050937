#include "tools/decode/decode_command.h"

#include "app/core/code_page_option.h"
#include "app/core/request_pipeline.h"
#include "http/capture_reader.h"
#include "http/request_conversion.h"
#include "text/version.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace portico::tools {
namespace {

struct TDecodeOptions {
  std::string Password;
  bool Crypto = false;
  bool Json = false;
  bool Show_Password = false;
  std::string Code_Page;
  std::vector<std::string> Files;
};

// How one capture went.
enum class TCaptureOutcome { Decoded, Bad_Input, Output_Failed };

app::TRequestSettings SettingsOf(const TDecodeOptions& Options) {
  app::TRequestSettings Settings;
  Settings.Password = FromUtf8(Options.Password);
  Settings.Crypto_Enable = Options.Crypto;
  Settings.Show_Fields = true;
  Settings.Show_Password = Options.Show_Password;
  Settings.Want_Json = Options.Json;
  // The tool shows the decoded request; the reply is the same for all and is left out.
  return Settings;
}

// Decodes and prints the requests of one capture as they are read; stops when the
// output cannot be written.
TCaptureOutcome DecodeCapture(const std::string& Name, std::istream& In,
                              const app::TRequestSettings& Settings, std::ostream& Out,
                              std::ostream& Err) {
  http::TCaptureReader Reader(In);
  std::size_t Number = 0;
  while (auto Captured = Reader.Next()) {
    ++Number;
    const app::THandledRequest Handled =
        app::HandleRequest(http::ConvertRequest(std::move(Captured->Request)), Settings);
    for (const std::string& Notice : Handled.Notices)
      Err << "portico-decode: " << Name << ": request " << Number << ": " << Notice << '\n';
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
                           std::ostream& Out, std::ostream& Err) {
  std::error_code Ec;
  if (std::filesystem::is_directory(File, Ec)) {
    Err << "portico-decode: " << File << ": cannot be read: is a directory\n";
    return TCaptureOutcome::Bad_Input;
  }
  std::ifstream Stream(File, std::ios::binary);
  if (!Stream) {
    Err << "portico-decode: " << File << ": cannot be read: " << std::strerror(errno) << '\n';
    return TCaptureOutcome::Bad_Input;
  }
  return DecodeCapture(File, Stream, Settings, Out, Err);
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
  // Errors name the program, as its other messages do.
  App.failure_message([](const CLI::App*, const CLI::Error& E) {
    return "portico-decode: " + std::string(E.what()) + "\nRun with --help for more information.\n";
  });
  App.add_option("--password", Options.Password, "password shared with the device");
  App.add_flag("--crypto", Options.Crypto, "blocks and parts are enciphered");
  App.add_flag("--json", Options.Json, "one JSON object per request, one per line");
  App.add_flag("--show-password", Options.Show_Password,
               "show the device's numeric Password instead of a mask");
  App.add_option("--codepage", Options.Code_Page,
                 "the host's 8-bit code page (default WINDOWS-1254)");
  App.add_option("FILE", Options.Files, "capture files; standard input when none or \"-\"");
  try {
    App.parse(Argc, Argv);
  } catch (const CLI::ParseError& E) {
    const int Rc = App.exit(E, Out, Err);
    return Rc == 0 ? 0 : 2;
  }

  if (!app::ApplyCodePageOption(Options.Code_Page, "portico-decode", Err)) return 2;
  if (App.count("--password") > 0 && !Options.Crypto)
    Err << "portico-decode: --password has no effect without --crypto\n";
  if (Options.Files.empty()) Options.Files.push_back("-");

  const app::TRequestSettings Settings = SettingsOf(Options);
  bool AllGood = true;
  for (const std::string& File : Options.Files) {
    const TCaptureOutcome Outcome = File == "-"
                                        ? DecodeCapture("standard input", In, Settings, Out, Err)
                                        : DecodeFile(File, Settings, Out, Err);
    if (Outcome == TCaptureOutcome::Output_Failed) {
      Err << "portico-decode: standard output: cannot be written\n";
      return 2;
    }
    AllGood = AllGood && Outcome == TCaptureOutcome::Decoded;
  }
  Out.flush();
  if (!Out) {
    Err << "portico-decode: standard output: cannot be written\n";
    return 2;
  }
  return AllGood ? 0 : 2;
}

}  // namespace portico::tools
