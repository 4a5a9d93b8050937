#include "tools/decode/decode_command.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/parameter_log.h"
#include "app/core/record_json.h"
#include "app/core/request_decoding.h"
#include "http/raw_request_reader.h"
#include "http/request_conversion.h"
#include "protocol/ansi_code_page.h"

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

bool ReadWhole(std::istream& Stream, std::string& Content) {
  Content.assign(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
  return !Stream.bad();
}

void PrintRequest(const http::TBeastRequest& Request, const TDecodeOptions& Options,
                  std::ostream& Out) {
  const http::TDeviceRequest Converted = http::ConvertRequest(Request);
  const auto Portico = app::DecodeRequest(Converted, FromUtf8(Options.Password), Options.Crypto);
  if (Options.Json) {
    Out << app::RecordToJson(Portico->Params, Options.Show_Password).dump() << '\n';
    return;
  }
  TNameValueList Lines;
  app::AppendLogEntry(Lines, Portico->Params);
  app::AppendRecordDisplay(Lines, Portico->Params, Options.Show_Password);
  std::string Text;
  for (const portico::Text& Line : Lines.Lines()) Text.append(ToUtf8(Line)).append("\n");
  Out << Text;
}

// Decodes one capture; false when some request in it could not be parsed.
bool DecodeCapture(const std::string& Name, std::string_view Capture,
                   const TDecodeOptions& Options, std::ostream& Out, std::ostream& Err) {
  const http::TCaptureReadResult Read = http::ReadCapturedRequests(Capture);
  for (const http::TCapturedRequest& Captured : Read.Requests)
    PrintRequest(Captured.Request, Options, Out);
  if (Read.Error.empty()) return true;
  Err << "portico-decode: " << Name << ": request " << Read.Error_Request_Number
      << " (byte " << Read.Error_Offset << "): " << Read.Error << '\n';
  return false;
}

}  // namespace

int RunDecode(int Argc, const char* const* Argv, std::istream& In, std::ostream& Out,
              std::ostream& Err) {
  TDecodeOptions Options;
  CLI::App App{"Decodes captured device requests (raw HTTP/1.x, back to back) as the Portico "
               "server does, and prints the log entry and the decoded record of each."};
  App.name("portico-decode");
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

  if (!Options.Code_Page.empty()) {
    try {
      SetAnsiCodePage(Options.Code_Page);
    } catch (const std::exception& E) {
      Err << "portico-decode: --codepage: " << E.what() << '\n';
      return 2;
    }
  }
  if (Options.Files.empty()) Options.Files.push_back("-");

  bool AllGood = true;
  for (const std::string& File : Options.Files) {
    std::string Capture;
    if (File == "-") {
      if (!ReadWhole(In, Capture)) {
        Err << "portico-decode: standard input: cannot be read\n";
        AllGood = false;
        continue;
      }
    } else {
      std::ifstream Stream(File, std::ios::binary);
      if (!Stream || !ReadWhole(Stream, Capture)) {
        Err << "portico-decode: " << File << ": cannot be read: " << std::strerror(errno) << '\n';
        AllGood = false;
        continue;
      }
    }
    AllGood = DecodeCapture(File == "-" ? "standard input" : File, Capture, Options, Out, Err) &&
              AllGood;
  }
  Out.flush();
  return AllGood ? 0 : 2;
}

}  // namespace portico::tools
