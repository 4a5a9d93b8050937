// Fuzz target: the web page's routes as a browser or anyone on the network can reach
// them: a request's method, target (path and query string), Host, Sec-Fetch-Site,
// Authorization, Content-Type and body, over a page bound to loopback (its Host check on,
// reads without the token) or to a network address (any Host, the token for every API
// read), with API routes of its own that echo what they are given, and the records'
// queries the routes give, run at once over records kept in memory.
//
// Input: a first byte of flags (1: two Host fields, 2: a body announced, 4: Sec-Fetch-Site
// sent, 8: the page on a network address, 16: Authorization sent), then the method, the
// target, the Host, the Sec-Fetch-Site value, the Authorization value, the Content-Type
// and the body, each ended by a line feed (missing ones are empty).
//
// Properties: every response is one of the statuses the routes give, never 500; two Host
// fields are 400 and close; a Host the loopback page does not answer is 421; the API asked
// by another site is 403; a request that changes something, or on the network page any
// request of the API, reaches a route only with the page's token, and a 401 says how to
// authenticate; a body is asked for only for a POST with the token and a JSON type, and
// a route is given it whole; a records query is 400 exactly when its query string does
// not parse, and a query that parses has a text of at most the bounded length and a page
// size within bounds; every API response is JSON; the same request is answered alike
// twice.
#include "fuzz/fuzz_check.h"
#include "records/record_book.h"
#include "web/bearer_token.h"
#include "web/host_check.h"
#include "web/live_tail.h"
#include "web/query_string_filter.h"
#include "web/web_routes.h"
#include "web/web_site.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace portico;
using portico::fuzz::FuzzCheck;

// Records with texts worth finding: user parameters, a session, a card, odd bytes.
records::TRecordBook& Book() {
  static records::TRecordBook* Kept = [] {
    auto* Made = new records::TRecordBook(records::TRecordBookOptions{});
    const char* Params[] = {R"([["door","front"]])", R"([["note","caf\u00e9 %_\\"]])",
                            R"([["x","\u0000\u00ff"]])", "[]"};
    for (int I = 0; I < 8; ++I) {
      records::TStoredRecord Record;
      Record.Time_Received = "2026-12-15T10:11:1" + std::to_string(I) + ".000Z";
      Record.Peer_Address = I % 2 ? "127.0.0.1" : "::1";
      Record.Method = "GET";
      Record.Path = "/portico";
      Record.Message_Type = static_cast<std::uint32_t>(I % 3);
      Record.Device_Id = 1000 + static_cast<std::uint32_t>(I % 2);
      Record.Session_Id = "S-" + std::to_string(I);
      Record.Card_Id = std::to_string(1234567 + I);
      Record.User_Params = Params[I % 4];
      Record.Record = "{}";
      Made->Add(std::move(Record));
    }
    return Made;
  }();
  return *Kept;
}

constexpr std::string_view Token = "00112233445566778899aabbccddeeff";

// What a test route was given, as its answer: a response that came from a route says
// "route".
web::TWebResponse Echo(const web::TApiCall& Call, const char* Route) {
  return web::JsonResponse(
      nlohmann::json{{"route", Route}, {"body_size", Call.Body.size()}}.dump());
}

web::TWebOptions Options() {
  web::TWebOptions Options;
  Options.Token = std::string(Token);
  Options.Api_Routes = {
      {"POST", "/api/test/{id}/echo", [](const web::TApiCall& C) { return Echo(C, "post"); }},
      {"GET", "/api/test/{id}", [](const web::TApiCall& C) { return Echo(C, "get"); }},
      {"DELETE", "/api/test/{id}", [](const web::TApiCall& C) { return Echo(C, "delete"); }},
  };
  return Options;
}

struct TFields {
  unsigned Flags = 0;
  // method, target, Host, Sec-Fetch-Site, Authorization, Content-Type, body
  std::array<std::string_view, 7> Parts;
};

TFields Split(const std::uint8_t* Data, std::size_t Size) {
  TFields Fields;
  if (Size == 0) return Fields;
  Fields.Flags = Data[0];
  std::string_view Rest(reinterpret_cast<const char*>(Data + 1), Size - 1);
  for (std::string_view& Part : Fields.Parts) {
    const auto End = Rest.find('\n');
    Part = Rest.substr(0, End);
    Rest = End == std::string_view::npos ? std::string_view() : Rest.substr(End + 1);
  }
  return Fields;
}

web::TWebResponse Respond(web::TWebRequest Request, std::string_view Body, web::TSite& Site) {
  web::TWebResponse Response = web::Answer(Request, Site);
  if (Response.Read_Body) {
    FuzzCheck(Request.Method == "POST" && Request.Has_Body && !Request.Body,
              "only a POST's announced body is asked for");
    FuzzCheck(web::CarriesToken(Request.Authorization, Token),
              "a body is read only for a request with the token");
    // The session reads at most Max_Body_Bytes; beyond it the request is 413.
    if (Body.size() > Site.Options.Max_Body_Bytes) return web::ErrorResponse(413, "too long");
    Request.Body = Body;
    Response = web::Answer(Request, Site);
    FuzzCheck(!Response.Read_Body, "a body is asked for once");
    if (Response.Body.find("\"route\"") != std::string::npos)
      FuzzCheck(nlohmann::json::parse(Response.Body).at("body_size") == Body.size(),
                "a route is given the body whole");
  }
  if (Response.Query) {
    const auto Query = std::move(Response.Query);
    Response = Query();
    FuzzCheck(!Response.Query, "a query's response is final");
  }
  if (Response.Wait) {
    // A wait answers at once (a record kept already, a refusal) or, here where nothing more
    // comes, when its time is up: as the session does, 408 with its reason.
    const web::TWait Wait = std::move(*Response.Wait);
    FuzzCheck(Wait.Start && Wait.Timeout <= std::chrono::seconds(300),
              "a wait can start and waits at most 300 s");
    std::optional<web::TWebResponse> Given;
    const std::function<void()> Take_Back = Wait.Start([&Given](web::TWebResponse Answer) {
      if (!Given) Given = std::move(Answer);
    });
    if (Given) return std::move(*Given);
    if (Take_Back) Take_Back();
    return web::ErrorResponse(408, Wait.Timeout_Reason);
  }
  if (Response.Stream) {
    // An export, drained as the session sends it (the book here is small: it ends).
    FuzzCheck(Response.Status == 200 && !Response.Disposition.empty(), "an export is a download");
    const auto Next = std::move(Response.Stream);
    std::size_t Pieces = 0;
    while (auto Piece = Next()) {
      FuzzCheck(++Pieces < 100000, "an export ends");
      Response.Body += *Piece;
    }
  }
  return Response;
}

bool IsApi(std::string_view Path) { return Path.substr(0, 5) == "/api/" || Path == "/events"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const TFields Fields = Split(Data, Size);
  const bool Network = Fields.Flags & 8;
  static web::TLiveTail Tail(std::chrono::seconds(15));
  static const web::TWebOptions Fuzz_Options = Options();
  web::TSite Site{Book(), Fuzz_Options, web::AllowedHosts(Network ? "0.0.0.0" : "127.0.0.1", 8080),
                  Tail};
  Site.Loopback = !Network;

  web::TWebRequest Request;
  Request.Method = Fields.Parts[0];
  Request.Target = Fields.Parts[1];
  Request.Host = Fields.Parts[2];
  Request.Repeated_Host = Fields.Flags & 1;
  Request.Has_Body = Fields.Flags & 2;
  if (Fields.Flags & 4) Request.Fetch_Site = std::string(Fields.Parts[3]);
  if (Fields.Flags & 16) Request.Authorization = Fields.Parts[4];
  Request.Content_Type = Fields.Parts[5];
  const std::string_view Body = Fields.Parts[6];
  if (Request.Has_Body) Request.Content_Length = Body.size();
  Request.Peer_Address = "127.0.0.1";

  const web::TWebResponse Response = Respond(Request, Body, Site);
  const unsigned Status = Response.Status;
  FuzzCheck(Status == 200 || Status == 400 || Status == 401 || Status == 403 || Status == 404 ||
                Status == 405 || Status == 408 || Status == 413 || Status == 415 || Status == 421 ||
                Status == 503,
            "the status is one the routes give, never 500 over records in memory");
  FuzzCheck((Status == 401) == Response.Authenticate,
            "a 401, and only a 401, says how to authenticate");
  const bool Has_Token = web::CarriesToken(Request.Authorization, Token);
  const bool From_Route = Response.Body.find("\"route\"") != std::string::npos;
  const bool Changes = Request.Method == "POST" || Request.Method == "DELETE";

  const std::string_view Target = Request.Target;
  const std::string_view Path = Target.substr(0, Target.find('?'));
  if (Request.Repeated_Host) {
    FuzzCheck(Status == 400 && Response.Close, "two Host fields are 400 and close");
    return 0;
  }
  if (!web::IsAllowedHost(Site.Allowed_Hosts, Request.Host)) {
    FuzzCheck(Status == 421, "a Host the loopback page does not answer is 421");
    return 0;
  }
  FuzzCheck(!Network || Status != 421, "a page on a network address answers any Host");
  const bool Own_Origin =
      !Request.Fetch_Site || *Request.Fetch_Site == "same-origin" || *Request.Fetch_Site == "none";
  if (IsApi(Path) && !Own_Origin) {
    FuzzCheck(Status == 403, "the API asked by another site is 403");
    return 0;
  }
  if (!Has_Token) {
    FuzzCheck(!Changes || !From_Route, "a change without the token never reaches a route");
    FuzzCheck(!(Network && IsApi(Path)) || Status == 401 || Status == 405,
              "the network page's API without the token is 401 (or 405 for the method)");
  }
  // A download (an export, a raw request) is in its own format; the rest of the API is JSON.
  const bool Download = Status == 200 && !Response.Disposition.empty();
  if (Path.substr(0, 5) == "/api/" && !Download)
    FuzzCheck(Response.Content_Type == web::Json_Type && nlohmann::json::accept(Response.Body),
              "the API answers JSON");
  if (Download && Path == "/api/records.har" && Request.Method == "GET")
    FuzzCheck(nlohmann::json::accept(Response.Body), "a HAR export is JSON");

  const bool Served = Request.Method == "GET" || Request.Method == "HEAD";
  // The network page's records without the token are 401, checked above.
  if (Served && !Request.Has_Body && Path == "/api/records" && (!Network || Has_Token)) {
    const auto Question = Target.find('?');
    const std::string_view Query =
        Question == std::string_view::npos ? std::string_view() : Target.substr(Question + 1);
    std::string Error;
    const auto Filter = web::ParseRecordQuery(Query, Error);
    FuzzCheck((Status == 400) == !Filter, "a records query is 400 exactly when it does not parse");
    FuzzCheck(Filter || !Error.empty(), "a refused query says why");
    if (Filter) {
      FuzzCheck(Status == 200, "a records query that parses is answered");
      FuzzCheck(Filter->Limit >= 1 && Filter->Limit <= records::Max_Page_Records,
                "the page size is within bounds");
      FuzzCheck(!Filter->Text || Filter->Text->size() <= 4 * web::Max_Text_Filter_Characters,
                "the text filter is bounded");
      const auto Page = nlohmann::json::parse(Response.Body);
      FuzzCheck(Page.at("records").size() <= Filter->Limit, "a page holds at most its limit");
    }
  }

  const web::TWebResponse Again = Respond(Request, Body, Site);
  FuzzCheck(Again.Status == Status && Again.Body == Response.Body,
            "the same request is answered alike twice");
  return 0;
}
