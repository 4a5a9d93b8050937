#include "web/web_routes.h"

#include "web/host_check.h"
#include "web/page_assets.h"
#include "web/page_json.h"
#include "web/record_query.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace portico::web {
namespace {

constexpr std::string_view Api_Prefix = "/api/";
constexpr std::string_view Records_Path = "/api/records";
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

std::optional<std::int64_t> ParseId(std::string_view Text) {
  std::int64_t Id = 0;
  if (Text.empty() || Text.front() < '0' || Text.front() > '9') return std::nullopt;
  const auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Id);
  if (Ec != std::errc() || End != Text.data() + Text.size() || Id < 1) return std::nullopt;
  return Id;
}

TWebResponse RecordDetail(std::string_view Path, std::string_view Id_Text, TSite& Site) {
  const auto Id = ParseId(Id_Text);
  const auto Record = Id ? Site.Book.Get(*Id) : std::nullopt;
  if (!Record)
    return Refusal(404, Path, "no record " + std::string(Id_Text) + " (not kept any more?)");
  std::optional<TCapturedText> Raw;
  std::string Raw_Error;
  if (Record->Capture_Offset)
    Raw = ReadCapturedRequest(Record->Capture_File, *Record->Capture_Offset,
                              Site.Options.Max_Raw_Request_Bytes, Raw_Error);
  return Json(RecordDetailJson(*Record, Raw, Raw_Error));
}

}  // namespace

TWebResponse Answer(const TWebRequest& Request, TSite& Site) {
  const auto Question = Request.Target.find('?');
  const std::string_view Path = Request.Target.substr(0, Question);
  const std::string_view Query =
      Question == std::string_view::npos ? std::string_view() : Request.Target.substr(Question + 1);

  if (!IsAllowedHost(Site.Allowed_Hosts, Request.Host))
    return Refusal(421, Path, "this server answers only requests for its loopback address");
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
    const auto Filter = ParseRecordQuery(Query, Error);
    if (!Filter) return Refusal(400, Path, Error);
    return Json(RecordPageJson(Site.Book.Find(*Filter)));
  }
  if (Path.substr(0, Records_Path.size() + 1) == std::string(Records_Path) + "/")
    return RecordDetail(Path, Path.substr(Records_Path.size() + 1), Site);
  if (Path == "/api/counters") return Json(CountersJson(Site.Book.Counters()));
  if (Path == "/events") {
    TWebResponse Response;
    Response.Content_Type = Event_Stream_Type;
    Response.Events = true;
    return Response;
  }
  return Refusal(404, Path, "nothing here: the page is at /");
}

}  // namespace portico::web
