// Fuzz target: the HTTP server itself. One in-process server on a free loopback port,
// whose application is the real request pipeline (every request is decoded, logged and
// answered with the fixed reply; a target holding "/delay" is answered a millisecond
// later, through the server's delayed reply). Each input is written to a fresh
// connection, which then ends its side; so the connection's state machine, its limits
// (small body and head limits here), pipelining and keep-alive see arbitrary bytes.
//
// Properties: the server closes every connection whose peer has finished sending (no
// hang), whatever it sends back starts as an HTTP/1.x response, and afterwards it still
// answers a well-formed request with 200.
#include "app/core/request_pipeline.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/loopback_peer.h"
#include "http/server/server.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace portico;
using portico::fuzz::FuzzCheck;
using namespace std::chrono_literals;

void Answer(const http::TDeviceRequest& Request, http::TRequestContext& Context) {
  app::TRequestSettings Settings;
  Settings.Password = u"1234";
  Settings.Show_Fields = true;
  const app::THandledRequest Handled = app::HandleRequest(Request, Settings);
  http::TServerReply Reply;
  Reply.Content_Type = Handled.Reply.ContentType + "; charset=" + Handled.Reply.CharSet;
  Reply.Body = ToUtf8(Handled.Reply.ContentText);
  Context.Reply(std::move(Reply));
}

void OnRequest(http::TDeviceRequest Request, std::shared_ptr<http::TRequestContext> Context) {
  if (Request.RawHTTPCommand.find(u"/delay") != Text::npos) {
    auto Shared = std::make_shared<http::TDeviceRequest>(std::move(Request));
    Context->After(1ms, [Shared, Context] { Answer(*Shared, *Context); });
    return;
  }
  Answer(Request, *Context);
}

http::TServer& Server() {
  static const std::unique_ptr<http::TServer> Instance = [] {
    http::TServerOptions Options;
    Options.Port = 0;
    Options.Max_Body = 4096;
    Options.Request_Timeout = 2s;
    Options.Idle_Timeout = 2s;
    Options.Threads = 2;
    auto Started = std::make_unique<http::TServer>(Options, OnRequest);
    Started->Start();
    return Started;
  }();
  return *Instance;
}

// Longer than the server's own request timeout: a connection still open then is stuck.
constexpr auto Patience = 5s;

constexpr std::string_view Health_Check =
    "GET /portico?Session_Id=S-1&Message_Type=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    "Connection: close\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::uint16_t Port = Server().Port();
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);

  const auto Received = fuzz::Exchange(Port, Input, Patience);
  FuzzCheck(Received.has_value(), "the server closes a connection whose peer has finished");
  FuzzCheck(Received->empty() || Received->starts_with("HTTP/1."),
            "the server answers with an HTTP/1.x response");

  const auto Health = fuzz::Exchange(Port, Health_Check, Patience);
  FuzzCheck(Health.has_value() && Health->starts_with("HTTP/1.1 200 "),
            "the server still answers a well-formed request");
  return 0;
}
