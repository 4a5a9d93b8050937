#include "web/web_routes.h"

#include "text/decimal_text.h"
#include "text/text.h"
#include "web/api_route.h"
#include "web/bearer_token.h"
#include "web/host_check.h"
#include "web/page_assets.h"
#include "web/page_json.h"
#include "web/query_pairs.h"
#include "web/query_pool.h"
#include "web/query_string_filter.h"
#include "web/record_export.h"
#include "web/rejection_json.h"
#include "web/rejection_query.h"
#include "web/wait_query.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace portico::web {
namespace {

constexpr std::string_view Api_Prefix = "/api/";
constexpr std::string_view Records_Path = "/api/records";
constexpr std::string_view Events_Path = "/events";
constexpr std::string_view Wait_Path = "/api/wait";
constexpr std::string_view Rejections_Path = "/api/rejections";
constexpr std::string_view Plain_Type = "text/plain; charset=utf-8";
constexpr std::string_view Token_Reason =
    "this needs the page's token: Authorization: Bearer TOKEN (see the token file named at "
    "start)";

// A refusal: JSON for the API, whose caller reads JSON; a line of text elsewhere.
TWebResponse Refusal(unsigned Status, std::string_view Path, std::string_view Message) {
  TWebResponse Response;
  Response.Status = Status;
  if (Path.substr(0, Api_Prefix.size()) == Api_Prefix) {
    Response.Content_Type = Json_Type;
    Response.Body = ErrorJson(Message);
  } else {
    Response.Content_Type = Plain_Type;
    Response.Body = std::string(Message) + "\n";
  }
  return Response;
}

TWebResponse Json(std::string Body) {
  TWebResponse Response;
  Response.Content_Type = Json_Type;
  Response.Body = std::move(Body);
  return Response;
}

std::string Milliseconds(std::chrono::milliseconds Time) {
  return std::to_string(Time.count()) + " ms";
}

// Run on a reading thread: Make's response, or the refusal that says why there is none.
template <class TMake>
std::function<TWebResponse()> Deferred(std::string_view Path, TSite& Site,
                                       records::TQueryClock::time_point Deadline, TMake Make) {
  // Path is copied because the view points into the request's text, which need not last until the
  // query runs. Site is held by reference and must outlive the query.
  return [Path = std::string(Path), &Site, Deadline, Make = std::move(Make)]() -> TWebResponse {
    // Time spent waiting for a thread counts against the budget, so a query that starts too late
    // is refused without reading the store.
    if (records::TQueryClock::now() >= Deadline)
      return Refusal(503, Path,
                     "the page is busy with other queries: this one waited beyond its budget of " +
                         Milliseconds(Site.Options.Query_Budget) + "; try again");
    if (Site.Options.On_Query) Site.Options.On_Query();
    try {
      return Make(Path);
    } catch (const records::TQueryTimeout&) {
      return Refusal(503, Path,
                     "the search took more than its budget of " +
                         Milliseconds(Site.Options.Query_Budget) +
                         ": narrow it (a device, a card, a time) and try again");
    } catch (const std::exception& E) {
      // The store may fail to read; the page hears a failure, the operator why.
      if (Site.Options.Report_Failure) Site.Options.Report_Failure(E.what());
      return Refusal(500, Path, "the records could not be read");
    }
  };
}

// A page of what Query's filter selects (Parse reads it; a bad one is 400 with its reason),
// as the JSON Page writes from it on a reading thread within the query's budget.
template <class TParse, class TPage>
TWebResponse PageOf(TParse Parse, std::string_view Path, std::string_view Query, TSite& Site,
                    records::TQueryClock::time_point Deadline, TPage Page) {
  std::string Error;
  auto Filter = Parse(Query, Error);
  if (!Filter) return Refusal(400, Path, Error);
  Filter->Deadline = Deadline;
  TWebResponse Response;
  Response.Query = Deferred(Path, Site, Deadline,
                            [Filter = std::move(*Filter), Page = std::move(Page)](
                                std::string_view) { return Json(Page(Filter)); });
  return Response;
}

// Whether a request that says where it comes from comes from the page itself, or from
// the browser's own address bar or bookmarks. Any other site (including another port of
// the same host) is refused the records, even blindly, since a mere image tag can ask.
bool IsOwnOrigin(const std::optional<std::string>& Fetch_Site) {
  // The values are lower-case tokens, as browsers send them.
  return !Fetch_Site || *Fetch_Site == "same-origin" || *Fetch_Site == "none";
}

TWebResponse RecordDetail(std::string_view Path, std::string_view Id_Text, TSite& Site) {
  // Records are numbered from 1.
  const auto Id = ParseDecimal<std::int64_t>(Id_Text);
  // Text that is not a number, an Id below 1 and an Id the book does not have all end in the same
  // 404.
  const auto Record = Id && *Id >= 1 ? Site.Book.Get(*Id) : std::nullopt;
  if (!Record)
    return Refusal(404, Path, "no record " + std::string(Id_Text) + " (not kept any more?)");
  std::optional<TCapturedText> Raw;
  std::string Raw_Error;
  // With no capture offset no file is read, and Raw and Raw_Error both stay empty.
  if (Record->Capture_Offset)
    Raw = ReadCapturedRequest(Record->Capture_File, *Record->Capture_Offset,
                              Site.Options.Max_Raw_Request_Bytes, Raw_Error);
  return Json(RecordDetailJson(*Record, Raw, Raw_Error));
}

// The oldest record Find gives above After that passes Filter (asked newest first, a page at a
// time, within Deadline); none when there is none or the search ran out of its budget.
template <class TFind>
std::optional<records::TRecordRow> OldestAfter(TFind Find, records::TRecordFilter Filter,
                                               std::int64_t After,
                                               records::TQueryClock::time_point Deadline) {
  Filter.Limit = records::Max_Page_Records;
  Filter.Before_Id.reset();
  Filter.Deadline = Deadline;
  std::optional<records::TRecordRow> Oldest;
  try {
    for (;;) {
      records::TRecordPage Page = Find(Filter);
      for (records::TRecordRow& Row : Page.Records) {
        if (Row.Id <= After) return Oldest;
        Oldest = std::move(Row);
      }
      if (!Page.More || Page.Records.empty()) return Oldest;
      Filter.Before_Id = Oldest->Id;
    }
  } catch (const std::exception&) {
    // Past its budget (or a store that cannot be read) the wait goes on for new records.
    return std::nullopt;
  }
}

// The oldest record of Book above After that passes Filter, among those already kept:
// the store's file first, then those in memory, where the records not yet written to the
// file are (their Ids come after those of the file).
std::optional<records::TRecordRow> OldestKeptAfter(records::TRecordBook& Book,
                                                   const records::TRecordFilter& Filter,
                                                   std::int64_t After,
                                                   std::chrono::milliseconds Budget) {
  const auto Deadline = records::TQueryClock::now() + Budget;
  if (auto Found =
          OldestAfter([&Book](const auto& F) { return Book.Find(F); }, Filter, After, Deadline))
    return Found;
  if (!Book.Store()) return std::nullopt;
  return OldestAfter([&Book](const auto& F) { return Book.FindInMemory(F); }, Filter, After,
                     Deadline);
}

// /api/wait: the first record above after that matches, from those kept already (on a
// reading thread) or as one comes (on the thread that keeps it); 408 when none does in
// time.
TWebResponse WaitForRecord(std::string_view Path, std::string_view Query, TSite& Site) {
  std::string Error;
  std::optional<TWaitQuery> Asked = ParseWaitQuery(Query, true, Error);
  if (!Asked) return Refusal(400, Path, Error);
  const std::int64_t After = Asked->After.value_or(Site.Book.Last_Id());
  TWait Wait;
  Wait.Timeout = Asked->Timeout;
  Wait.Timeout_Reason =
      "no record that matches came within " + std::to_string(Asked->Timeout.count()) + " s";
  Wait.Start = [&Site, Filter = std::move(Asked->Filter),
                After](TRespond Given) -> std::function<void()> {
    const auto Respond = std::make_shared<const TRespond>(std::move(Given));
    auto& Waiters = Site.Book.Waiters();
    const std::uint64_t Number =
        Waiters.Add(Filter, After, [Respond](const records::TRecordWaiters::TShared& Record) {
          (*Respond)(JsonResponse(WaitedRecordJson(*Record)));
        });
    if (Number == 0) {
      (*Respond)(ErrorResponse(503, "too many requests wait for records; try again later"));
      return {};
    }
    // Records kept before the wait began are looked for among those kept; one that comes
    // meanwhile is told to the wait as well, and the first answer is the one given.
    if (Site.Book.Last_Id() > After) {
      TQueryPool::TJob Look = [&Site, Filter, After, Number, Respond] {
        if (auto Found = OldestKeptAfter(Site.Book, Filter, After, Site.Options.Query_Budget)) {
          Site.Book.Waiters().Remove(Number);
          (*Respond)(JsonResponse(WaitedRecordJson(*Found)));
        }
      };
      if (!Site.Queries)
        Look();
      else if (!Site.Queries->Run(Look)) {
        Waiters.Remove(Number);
        (*Respond)(ErrorResponse(503, "the page has too many queries waiting; try again"));
        return {};
      }
    }
    return [&Waiters, Number] { Waiters.Remove(Number); };
  };
  TWebResponse Response;
  Response.Wait = std::move(Wait);
  return Response;
}

// An export of what the filters of Query select (those of /api/records; its limit, when
// given, is the most it holds), sent as it is read.
TWebResponse ExportRecords(const TExportKind& Kind, std::string_view Query, TSite& Site) {
  std::string Error;
  auto Filter = ParseRecordQuery(Query, Error);
  if (!Filter) return Refusal(400, Kind.Path, Error);
  TExportOptions Options;
  Options.Format = Kind.Format;
  TQueryPairs Pairs(Query);
  while (const auto Pair = Pairs.Next())
    if (Pair->Name == "limit" && !Pair->Value.empty()) Options.Limit = Filter->Limit;
  Options.Batch_Budget = Site.Options.Query_Budget;
  Options.Max_Raw_Bytes = Site.Options.Max_Raw_Request_Bytes;
  TWebResponse Response;
  Response.Content_Type = Kind.Content_Type;
  Response.Disposition = "attachment; filename=\"" + std::string(Kind.File_Name) + "\"";
  Response.Stream = RecordExport(Site.Book, std::move(*Filter), Options);
  return Response;
}

// A record's request as its capture holds it, for a download.
TWebResponse RawRequest(std::string_view Path, std::string_view Id_Text, TSite& Site) {
  const auto Id = ParseDecimal<std::int64_t>(Id_Text);
  const auto Record = Id && *Id >= 1 ? Site.Book.Get(*Id) : std::nullopt;
  const std::string Named = "record " + std::string(Id_Text);
  if (!Record) return Refusal(404, Path, "no " + Named + " (not kept any more?)");
  if (!Record->Capture_Offset)
    return Refusal(404, Path,
                   "the raw request of " + Named +
                       " was not captured (the server captures requests with --capture)");
  std::string Error;
  auto Raw = ReadCapturedRequest(Record->Capture_File, *Record->Capture_Offset,
                                 Site.Options.Max_Raw_Download_Bytes, Error);
  if (!Raw) return Refusal(404, Path, "the raw request of " + Named + " is gone: " + Error);
  TWebResponse Response;
  Response.Content_Type = "application/octet-stream";
  Response.Disposition = "attachment; filename=\"record-" + std::to_string(*Id) + ".http\"";
  Response.Body = std::move(Raw->Bytes);
  return Response;
}

// "/api/records/ID/raw": ID; none for any other path.
std::optional<std::string_view> RawRequestId(std::string_view Path) {
  constexpr std::string_view Raw_Suffix = "/raw";
  const std::string_view Prefix = "/api/records/";
  if (Path.size() <= Prefix.size() + Raw_Suffix.size() || !Path.starts_with(Prefix) ||
      !Path.ends_with(Raw_Suffix))
    return std::nullopt;
  const std::string_view Id =
      Path.substr(Prefix.size(), Path.size() - Prefix.size() - Raw_Suffix.size());
  if (Id.find('/') != std::string_view::npos) return std::nullopt;
  return Id;
}

// The page's own paths, served with GET and HEAD: its files, the records, the counters
// and the live tail.
bool IsPagePath(std::string_view Path) {
  return FindPageAsset(Path) != nullptr || Path == Records_Path ||
         FindExportKind(Path) != nullptr ||
         Path.substr(0, Records_Path.size() + 1) == std::string(Records_Path) + "/" ||
         Path == "/api/counters" || Path == Events_Path || Path == Wait_Path ||
         Path == Rejections_Path;
}

// Whether a Content-Type names JSON: "application/json", in either case, parameters
// (a charset) allowed after a ";".
bool IsJsonType(std::string_view Content_Type) {
  std::string_view Type = Content_Type.substr(0, Content_Type.find(';'));
  while (!Type.empty() && (Type.back() == ' ' || Type.back() == '\t')) Type.remove_suffix(1);
  return AsciiLowerCase(Type) == "application/json";
}

// "a minute", "every 30 s": how often a notice may come.
std::string Period(std::chrono::milliseconds Span) {
  if (Span == std::chrono::minutes(1)) return "a minute";
  return "every " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Span).count()) +
         " s";
}

// Tells the operator of a request refused for want of the token, at most once in the
// options' interval: a script that lost its token is said once, not at every retry.
void SayTokenRefused(const TWebRequest& Request, TSite& Site) {
  if (!Site.Options.Report_Notice) return;
  const auto Now = std::chrono::steady_clock::now();
  if (Site.Token_Reported && Now - *Site.Token_Reported < Site.Options.Token_Report_Interval)
    return;
  Site.Token_Reported = Now;
  const std::string Peer = Request.Peer_Address.empty() ? std::string("an unknown address")
                                                        : std::string(Request.Peer_Address);
  Site.Options.Report_Notice(
      std::string("a request ") +
      (Request.Authorization ? "with a wrong token" : "without the page's token") + " from " +
      Peer + " (said at most once " + Period(Site.Options.Token_Report_Interval) + ")");
}

TWebResponse AnswerRoute(const TApiRoute& Route, const TWebRequest& Request, std::string Id,
                         std::string_view Path, std::string_view Query, TSite& Site) {
  const TApiCall Call{Request, std::move(Id), Query, Request.Body.value_or(std::string_view())};
  try {
    return Route.Handler(Call);
  } catch (const std::exception& E) {
    if (Site.Options.Report_Failure) Site.Options.Report_Failure(E.what());
    return Refusal(500, Path, "the request could not be handled");
  }
}

TWebResponse AnswerOpen(const TWebRequest& Request, TSite& Site) {
  const auto Question = Request.Target.find('?');
  const std::string_view Path = Request.Target.substr(0, Question);
  const std::string_view Query =
      Question == std::string_view::npos ? std::string_view() : Request.Target.substr(Question + 1);

  const auto Deadline = records::TQueryClock::now() + Site.Options.Query_Budget;
  if (Request.Repeated_Host) {
    TWebResponse Response = Refusal(400, Path, "a request has one Host field, not several");
    Response.Close = true;
    return Response;
  }
  if (!IsAllowedHost(Site.Allowed_Hosts, Request.Host))
    return Refusal(421, Path, "this server answers only requests for its loopback address");
  const bool Api = Path.substr(0, Api_Prefix.size()) == Api_Prefix || Path == Events_Path;
  if (Api && !IsOwnOrigin(Request.Fetch_Site))
    return Refusal(403, Path, "the records are not given to other sites");

  const bool Read = Request.Method == "GET" || Request.Method == "HEAD";
  const bool Page_Path = IsPagePath(Path);
  std::string Id;
  const TApiRoute* Route =
      Read && Page_Path ? nullptr : FindRoute(Site.Options.Api_Routes, Request.Method, Path, Id);
  if (!(Read && Page_Path) && !Route) {
    const std::string Allow = AllowedMethods(Site.Options.Api_Routes, Path, Page_Path);
    if (!Allow.empty()) {
      TWebResponse Response =
          Refusal(405, Path,
                  Allow == "GET, HEAD" ? std::string("only GET and HEAD are served")
                                       : "this is served with " + Allow + " only");
      Response.Allow = Allow;
      return Response;
    }
  }

  const bool Changes = Request.Method == "POST" || Request.Method == "DELETE";
  if ((Changes || (Api && !Site.Loopback)) &&
      !CarriesToken(Request.Authorization, Site.Options.Token)) {
    SayTokenRefused(Request, Site);
    TWebResponse Response = Refusal(401, Path, Token_Reason);
    Response.Authenticate = true;
    return Response;
  }
  if (Request.Method != "POST") {
    if (Request.Has_Body) return Refusal(400, Path, "a request body is not taken");
  } else if (Request.Has_Body && !Request.Body) {
    if (!IsJsonType(Request.Content_Type))
      return Refusal(415, Path,
                     "a request's body is JSON: send it with Content-Type: application/json");
    if (Request.Content_Length && *Request.Content_Length > Site.Options.Max_Body_Bytes)
      return Refusal(
          413, Path,
          "a request's body is at most " + std::to_string(Site.Options.Max_Body_Bytes) + " bytes");
    TWebResponse Response;
    Response.Read_Body = true;
    return Response;
  }
  if (Route) return AnswerRoute(*Route, Request, std::move(Id), Path, Query, Site);

  if (const TPageAsset* Asset = FindPageAsset(Path)) {
    TWebResponse Response;
    Response.Content_Type = Asset->Content_Type;
    Response.Body = std::string(Asset->Bytes);
    Response.Cacheable = true;
    return Response;
  }
  if (Path == Records_Path)
    return PageOf(ParseRecordQuery, Path, Query, Site, Deadline,
                  [&Site](const auto& Filter) { return RecordPageJson(Site.Book.Find(Filter)); });
  if (const TExportKind* Kind = FindExportKind(Path)) return ExportRecords(*Kind, Query, Site);
  if (const auto Raw_Id = RawRequestId(Path)) {
    TWebResponse Response;
    Response.Query = Deferred(Path, Site, Deadline,
                              [&Site, Id = std::string(*Raw_Id)](std::string_view Path_Text) {
                                return RawRequest(Path_Text, Id, Site);
                              });
    return Response;
  }
  if (Path.substr(0, Records_Path.size() + 1) == std::string(Records_Path) + "/") {
    TWebResponse Response;
    Response.Query = Deferred(Path, Site, Deadline, [&Site](std::string_view Path_Text) {
      return RecordDetail(Path_Text, Path_Text.substr(Records_Path.size() + 1), Site);
    });
    return Response;
  }
  // The refused and lost requests, a page at a time, read as the records are.
  if (Path == Rejections_Path)
    return PageOf(ParseRejectionQuery, Path, Query, Site, Deadline, [&Site](const auto& Filter) {
      return RejectionPageJson(Site.Book.FindRejections(Filter));
    });
  if (Path == "/api/counters") return Json(CountersJson(Site.Book.Counters()));
  if (Path == Wait_Path) return WaitForRecord(Path, Query, Site);
  if (Path == Events_Path) {
    if (Site.Viewers >= Site.Options.Max_Viewers)
      return Refusal(503, Path,
                     "the live tail has as many viewers as it takes (" +
                         std::to_string(Site.Options.Max_Viewers) + "); try again later");
    TWebResponse Response;
    Response.Content_Type = Event_Stream_Type;
    Response.Events = true;
    return Response;
  }
  return Refusal(404, Path, "nothing here: the page is at /");
}

}  // namespace

TWebResponse Answer(const TWebRequest& Request, TSite& Site) {
  TWebResponse Response = AnswerOpen(Request, Site);
  // A body announced and left unread leaves the connection where nothing more can be
  // read from it.
  if (Request.Has_Body && !Request.Body && !Response.Read_Body) Response.Close = true;
  return Response;
}

}  // namespace portico::web
