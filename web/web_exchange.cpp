#include "web/web_exchange.h"

#include "web/page_json.h"

#include <utility>

namespace portico::web {

TWebResponse JsonResponse(std::string Body, unsigned Status) {
  TWebResponse Response;
  Response.Status = Status;
  Response.Content_Type = Json_Type;
  Response.Body = std::move(Body);
  return Response;
}

TWebResponse ErrorResponse(unsigned Status, std::string_view Reason) {
  return JsonResponse(ErrorJson(Reason), Status);
}

}  // namespace portico::web
