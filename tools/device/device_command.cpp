#include "tools/device/device_command.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <vector>

#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"
#include "protocol/cipher_key.h"
#include "protocol/portico.h"
#include "tools/device/device_request_builder.h"
#include "tools/device/net/http_client.h"
#include "tools/device/net/load_runner.h"

namespace portico::tools {
namespace {

struct TDeviceOptions {
  std::string Url = "http://127.0.0.1:5000/";
  std::string Form = "query";
  std::string Password;
  bool Crypto = false;
  std::string Code_Page;
  bool Dry_Run = false;
  std::size_t Count = 0;
  std::size_t Concurrency = 1;
  double Timeout_Seconds = 10;
  std::vector<std::string> Fields;
};

}  // namespace

std::optional<Text> DecipherReply(std::string_view Body, TextView Password) {
  while (!Body.empty() && (Body.back() == '\r' || Body.back() == '\n')) Body.remove_suffix(1);
  if (Body.empty()) return std::nullopt;
  const std::optional<Bytes> Cipher = HexTextToBytes(AsciiToText(Body));
  if (!Cipher) return std::nullopt;
  // The key a server derives from the same password.
  const std::uint64_t Key = KeyFromPassword(Password);
  Bytes Plain;
  std::int32_t Count = 0;
  Decrypto(Key, *Cipher, static_cast<std::int32_t>(Cipher->size()), Plain, Count);
  if (Count <= 0) return std::nullopt;
  return AnsiBytesToText(Plain);
}

int RunDevice(int Argc, const char* const* Argv, std::ostream& Out, std::ostream& Err,
              bool Err_Is_Terminal) {
  TDeviceOptions Options;
  CLI::App App{"Sends a device message to a Portico server, as a device does: NAME=VALUE pairs "
               "under the protocol's long names (Data as hex), other names as user parameters."};
  App.name("portico-device");
  App.add_option("--url", Options.Url, "server URL, http://host[:port][/path]")->capture_default_str();
  App.add_option("--form", Options.Form,
                 "query, block, form, form-block, multipart or multipart-block")
      ->capture_default_str();
  App.add_option("--password", Options.Password, "password shared with the server");
  App.add_flag("--crypto", Options.Crypto, "encipher blocks and multipart parts");
  App.add_option("--codepage", Options.Code_Page, "the host's 8-bit code page (default WINDOWS-1254)");
  App.add_flag("--dry-run", Options.Dry_Run, "write the raw request to standard output, send nothing");
  App.add_option("--count", Options.Count, "load mode: send the request N times");
  App.add_option("--concurrency", Options.Concurrency, "load mode: over C keep-alive connections")
      ->capture_default_str();
  App.add_option("--timeout", Options.Timeout_Seconds, "seconds to wait for a reply")->capture_default_str();
  App.add_option("NAME=VALUE", Options.Fields, "the message");
  try {
    App.parse(Argc, Argv);
  } catch (const CLI::ParseError& E) {
    return App.exit(E, Out, Err) == 0 ? 0 : 2;
  }

  http::TBeastRequest Request;
  TRequestTarget Target;
  try {
    if (!Options.Code_Page.empty()) SetAnsiCodePage(Options.Code_Page);
    const auto Form = ParseDeviceForm(Options.Form);
    if (!Form) throw TMessageError("unknown --form \"" + Options.Form + "\"");
    if (Options.Concurrency == 0) throw TMessageError("--concurrency must be at least 1");
    if (Options.Timeout_Seconds <= 0) throw TMessageError("--timeout must be positive");
    Target = ParseTargetUrl(Options.Url);
    std::vector<TMessageField> Fields;
    for (const std::string& Field : Options.Fields) Fields.push_back(ParseMessageField(Field));
    TBuildOptions Build;
    Build.Form = *Form;
    Build.Crypto = Options.Crypto;
    Build.Password = FromUtf8(Options.Password);
    Request = BuildDeviceRequest(Fields, Build, Target);
  } catch (const std::exception& E) {
    Err << "portico-device: " << E.what() << '\n';
    return 2;
  }

  const std::string Raw = SerializeRequest(Request);
  if (Options.Dry_Run) {
    Out << Raw;
    Out.flush();
    return 0;
  }

  const net::TEndpoint Endpoint{Target.Host, Target.Port};
  const auto Timeout = std::chrono::milliseconds(static_cast<long long>(Options.Timeout_Seconds * 1000));
  if (Options.Count > 0) {
    try {
      const net::TLoadSummary Summary =
          net::RunLoad(Endpoint, Raw, Options.Count, Options.Concurrency, Timeout, Err, Err_Is_Terminal);
      net::PrintLoadSummary(Summary, Out);
      std::size_t Good = 0;
      for (const auto& [Status, Replies] : Summary.Replies_By_Status)
        if (Status >= 200 && Status < 300) Good += Replies;
      return Good == Options.Count ? 0 : 1;
    } catch (const std::exception& E) {
      Err << "portico-device: " << E.what() << '\n';
      return 1;
    }
  }

  try {
    const net::TReply Reply = net::SendOnce(Endpoint, Raw, Timeout);
    Out << "HTTP/1.1 " << Reply.Status << ' ' << Reply.Reason << '\n' << Reply.Body;
    if (!Reply.Body.empty() && Reply.Body.back() != '\n') Out << '\n';
    if (Options.Crypto) {
      if (const auto Envelope = DecipherReply(Reply.Body, FromUtf8(Options.Password))) {
        Out << "-- deciphered reply --\n";
        std::string Text = ToUtf8(*Envelope);
        for (std::size_t At; (At = Text.find("\r\n")) != std::string::npos;) Text.erase(At, 1);
        Out << Text;
        if (!Text.empty() && Text.back() != '\n') Out << '\n';
      }
    }
    return Reply.Status >= 200 && Reply.Status < 300 ? 0 : 1;
  } catch (const std::exception& E) {
    Err << "portico-device: " << E.what() << '\n';
    return 1;
  }
}

}  // namespace portico::tools
