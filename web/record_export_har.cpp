#include "web/record_export_har.h"

#include "text/json_writer.h"
#include "text/utf8.h"
#include "web/captured_request.h"
#include "web/query_pairs.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstdint>
#include <optional>
#include <utility>

namespace portico::web {
namespace {

namespace bhttp = boost::beast::http;

constexpr std::string_view Not_Captured = "the raw request was not captured";

// A request as its capture holds it, its head parsed.
struct TParsedRequest {
  std::string Method;
  std::string Target;
  std::string Version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Host;
  std::string Content_Type;
  std::size_t Head_Bytes = 0;
  std::string Body;  // what the capture gave of it
  bool Cut = false;
};

std::optional<TParsedRequest> ParseCaptured(const TCapturedText& Captured) {
  bhttp::request_parser<bhttp::empty_body> Parser;
  Parser.eager(false);
  Parser.header_limit(UINT32_MAX);
  boost::beast::error_code Ec;
  const std::size_t Head = Parser.put(boost::asio::buffer(Captured.Bytes), Ec);
  if (Ec || !Parser.is_header_done()) return std::nullopt;
  const auto& Request = Parser.get();
  TParsedRequest Parsed;
  Parsed.Method = std::string(Request.method_string());
  Parsed.Target = std::string(Request.target());
  Parsed.Version = "HTTP/" + std::to_string(Request.version() / 10) + "." +
                   std::to_string(Request.version() % 10);
  for (const auto& Field : Request)
    Parsed.Headers.emplace_back(std::string(Field.name_string()), std::string(Field.value()));
  Parsed.Host = std::string(Request[bhttp::field::host]);
  Parsed.Content_Type = std::string(Request[bhttp::field::content_type]);
  Parsed.Head_Bytes = Head;
  Parsed.Body = Captured.Bytes.substr(Head);
  Parsed.Cut = Captured.Cut;
  return Parsed;
}

// Bytes as a JSON string: as they stand when they are UTF-8, else byte by byte as Latin-1.
void BytesValue(TJsonWriter& Json, std::string_view Bytes, bool& As_Latin1) {
  As_Latin1 = !IsUtf8(Bytes);
  if (As_Latin1)
    Json.Latin1(Bytes);
  else
    Json.Value(Bytes);
}

std::string_view StatusText(unsigned Status) {
  switch (Status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 500:
      return "Internal Server Error";
    default:
      return "";
  }
}

class THarWriter final : public IExportWriter {
 public:
  explicit THarWriter(THarOptions Options) : FOptions(std::move(Options)) {}

  void Begin() override {
    FJson.BeginObject().Key("log").BeginObject();
    FJson.Key("version").Value("1.2");
    FJson.Key("creator").BeginObject().Key("name").Value("Portico");
    FJson.Key("version").Value(FOptions.Version).EndObject();
    FJson.Key("entries").BeginArray();
  }

  void Add(const records::TStoredRecord& Record) override {
    std::optional<TParsedRequest> Parsed;
    std::string Comment = "record " + std::to_string(Record.Id);
    if (Record.Capture_Offset) {
      std::string Error;
      const auto Captured = ReadCapturedRequest(Record.Capture_File, *Record.Capture_Offset,
                                                FOptions.Max_Raw_Bytes, Error);
      if (Captured) Parsed = ParseCaptured(*Captured);
      if (!Parsed)
        Comment += ": the raw request cannot be read" + (Error.empty() ? "" : ": " + Error);
    } else {
      Comment += ": ";
      Comment += Not_Captured;
    }
    FJson.BeginObject();
    FJson.Key("startedDateTime").Value(Record.Time_Received);
    FJson.Key("time").Value(0);
    Request(Record, Parsed, Comment);
    Response(Record);
    FJson.Key("cache").BeginObject().EndObject();
    FJson.Key("timings").BeginObject();
    FJson.Key("send").Value(0).Key("wait").Value(0).Key("receive").Value(0).EndObject();
    FJson.Key("comment").Value(Comment);
    FJson.EndObject();
    ++FEntries;
  }

  void End(std::string_view Stopped) override {
    FJson.EndArray();
    std::string Comment = std::to_string(FEntries) + " records, newest first";
    if (!Stopped.empty()) Comment += "; " + std::string(Stopped);
    FJson.Key("comment").Value(Comment);
    FJson.EndObject().EndObject();
  }

 private:
  void Request(const records::TStoredRecord& Record, const std::optional<TParsedRequest>& Parsed,
               std::string& Comment) {
    FJson.Key("request").BeginObject();
    if (!Parsed) {
      FJson.Key("method").Value(Record.Method);
      FJson.Key("url").Value("http://portico.invalid" + Record.Path);
      FJson.Key("httpVersion").Value("unknown");
      FJson.Key("cookies").BeginArray().EndArray();
      FJson.Key("headers").BeginArray().EndArray();
      FJson.Key("queryString").BeginArray().EndArray();
      FJson.Key("headersSize").Value(-1).Key("bodySize").Value(-1);
      FJson.EndObject();
      return;
    }
    // The method and the target are bytes as sent, read one by one as Latin-1.
    FJson.Key("method").Latin1(Parsed->Method);
    FJson.Key("url").Latin1("http://" +
                            (Parsed->Host.empty() ? std::string("portico.invalid") : Parsed->Host) +
                            Parsed->Target);
    FJson.Key("httpVersion").Value(Parsed->Version);
    FJson.Key("cookies").BeginArray().EndArray();
    FJson.Key("headers").BeginArray();
    bool Latin1 = false;
    for (const auto& [Name, Value] : Parsed->Headers) {
      FJson.BeginObject().Key("name").Latin1(Name).Key("value");
      BytesValue(FJson, Value, Latin1);
      FJson.EndObject();
    }
    FJson.EndArray();
    FJson.Key("queryString").BeginArray();
    const auto Question = Parsed->Target.find('?');
    if (Question != std::string::npos) {
      TQueryPairs Pairs(std::string_view(Parsed->Target).substr(Question + 1));
      while (const auto Pair = Pairs.Next()) {
        FJson.BeginObject().Key("name");
        BytesValue(FJson, Pair->Name, Latin1);
        FJson.Key("value");
        BytesValue(FJson, Pair->Value, Latin1);
        FJson.EndObject();
      }
    }
    FJson.EndArray();
    FJson.Key("headersSize").Value(static_cast<std::int64_t>(Parsed->Head_Bytes));
    FJson.Key("bodySize")
        .Value(Parsed->Cut ? std::int64_t{-1} : static_cast<std::int64_t>(Parsed->Body.size()));
    if (!Parsed->Body.empty()) {
      bool Body_Latin1 = false;
      FJson.Key("postData").BeginObject();
      FJson.Key("mimeType").Latin1(Parsed->Content_Type);
      FJson.Key("text");
      BytesValue(FJson, Parsed->Body, Body_Latin1);
      FJson.EndObject();
      if (Body_Latin1) Comment += "; the body is not UTF-8: each byte is read as Latin-1";
    }
    if (Parsed->Cut)
      Comment += "; the request is cut at " + std::to_string(FOptions.Max_Raw_Bytes) +
                 " bytes (its whole bytes: /api/records/" + std::to_string(Record.Id) + "/raw)";
    FJson.EndObject();
  }

  void Response(const records::TStoredRecord& Record) {
    FJson.Key("response").BeginObject();
    FJson.Key("status").Value(Record.Status);
    FJson.Key("statusText").Value(StatusText(Record.Status));
    FJson.Key("httpVersion").Value("HTTP/1.1");
    FJson.Key("cookies").BeginArray().EndArray();
    FJson.Key("headers").BeginArray().EndArray();
    FJson.Key("content").BeginObject();
    FJson.Key("size").Value(static_cast<std::int64_t>(Record.Reply.size()));
    FJson.Key("mimeType").Value("text/plain");
    FJson.Key("text").Value(Record.Reply);
    FJson.EndObject();
    FJson.Key("redirectURL").Value("");
    FJson.Key("headersSize").Value(-1);
    FJson.Key("bodySize").Value(static_cast<std::int64_t>(Record.Reply.size()));
    FJson.EndObject();
  }

  const THarOptions FOptions;
  TJsonWriter FJson{FText};
  std::uint64_t FEntries = 0;
};

}  // namespace

std::unique_ptr<IExportWriter> MakeHarWriter(THarOptions Options) {
  return std::make_unique<THarWriter>(std::move(Options));
}

}  // namespace portico::web
