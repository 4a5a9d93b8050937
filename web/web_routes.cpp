/*
 * Decides the response to a request without touching its socket. Answer checks host, origin,
 * method and body in that order, then matches the path against the page's files, the records, the
 * counters and the live tail. Files and counters are answered at once, while reads of records are
 * wrapped by Deferred into a Query to be run later on a reading thread, with a deadline fixed when
 * Answer began.
 */
#include "web/web_routes.h"

#include "text/decimal_text.h"
#include "web/host_check.h"
#include "web/page_assets.h"
#include "web/page_json.h"
#include "web/query_string_filter.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace portico::web {
namespace {

constexpr std::string_view Api_Prefix = "/api/";
constexpr std::string_view Records_Path = "/api/records";
constexpr std::string_view Events_Path = "/events";
constexpr std::string_view Plain_Type = "text/plain; charset=utf-8";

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

}  // namespace

TWebResponse Answer(const TWebRequest& Request, TSite& Site) {
  // Splits at the first '?': "/api/records?limit=5" gives the path "/api/records" and the query
  // "limit=5". Without one, Question is npos and the path is the whole target.
  const auto Question = Request.Target.find('?');
  const std::string_view Path = Request.Target.substr(0, Question);
  const std::string_view Query =
      Question == std::string_view::npos ? std::string_view() : Request.Target.substr(Question + 1);

  const auto Deadline = records::TQueryClock::now() + Site.Options.Query_Budget;
  // Comes before the host test, which looks at a single value and could not tell which of several
  // fields counts.
  if (Request.Repeated_Host) {
    TWebResponse Response = Refusal(400, Path, "a request has one Host field, not several");
    Response.Close = true;
    return Response;
  }
  // Comes before the path is matched, so a foreign name that resolves to the loopback address (DNS
  // rebinding) is refused page files and records alike.
  if (!IsAllowedHost(Site.Allowed_Hosts, Request.Host))
    return Refusal(421, Path, "this server answers only requests for its loopback address");
  // The live tail lies outside "/api/" but delivers records too, so it is named here to get the
  // same origin check.
  const bool Api = Path.substr(0, Api_Prefix.size()) == Api_Prefix || Path == Events_Path;
  if (Api && !IsOwnOrigin(Request.Fetch_Site)) {
    TWebResponse Response = Refusal(403, Path, "the records are not given to other sites");
    // Needed only when a body was announced: its unread bytes would otherwise be taken for the
    // connection's next request.
    Response.Close = Request.Has_Body;
    return Response;
  }
  if (Request.Method != "GET" && Request.Method != "HEAD") {
    TWebResponse Response = Refusal(405, Path, "only GET and HEAD are served");
    Response.Allow = true;
    Response.Close = Request.Has_Body;
    return Response;
  }
  if (Request.Has_Body) {
    TWebResponse Response = Refusal(400, Path, "a request body is not taken");
    Response.Close = true;
    return Response;
  }

  if (const TPageAsset* Asset = FindPageAsset(Path)) {
    TWebResponse Response;
    Response.Content_Type = Asset->Content_Type;
    Response.Body = std::string(Asset->Bytes);
    Response.Cacheable = true;
    return Response;
  }
  if (Path == Records_Path) {
    std::string Error;
    auto Filter = ParseRecordQuery(Query, Error);
    // Parameters are checked before a Query is made, so a bad one gets its 400 at once and takes
    // up no reading thread.
    if (!Filter) return Refusal(400, Path, Error);
    // Deferred tests the deadline only before the search starts; the filter carries it into Find
    // for the search itself.
    Filter->Deadline = Deadline;
    TWebResponse Response;
    Response.Query = Deferred(Path, Site, Deadline, [&Site, Filter = *Filter](std::string_view) {
      return Json(RecordPageJson(Site.Book.Find(Filter)));
    });
    return Response;
  }
  // The extra character is the slash: "/api/records/12" matches and leaves "12" as the Id text,
  // while "/api/recordsx" does not match.
  if (Path.substr(0, Records_Path.size() + 1) == std::string(Records_Path) + "/") {
    TWebResponse Response;
    // Path_Text is the copy that Deferred keeps; capturing Path instead would hold a view into the
    // request.
    Response.Query = Deferred(Path, Site, Deadline, [&Site](std::string_view Path_Text) {
      return RecordDetail(Path_Text, Path_Text.substr(Records_Path.size() + 1), Site);
    });
    return Response;
  }
  if (Path == "/api/counters") return Json(CountersJson(Site.Book.Counters()));
  if (Path == Events_Path) {
    // The count is compared here, not raised: setting Events on the response does not by itself
    // count a viewer.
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

}  // namespace portico::web
