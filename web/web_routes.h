// What the page's server answers: a request's method, target and Host in, the response
// out. Knows nothing of sockets; the HTTP session writes what it is given, adding
// Security_Headers to every response.
#pragma once

#include "web/web_site.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace portico::web {

struct TWebRequest {
  std::string_view Method;     // as sent
  std::string_view Target;     // as sent, "/api/records?device_id=7"
  std::string_view Host;       // the Host header; empty when there is none
  bool Repeated_Host = false;  // more than one Host field was sent
  // Sec-Fetch-Site, which a browser adds to say where the request comes from (several
  // fields joined with ", "); none from curl and scripts.
  std::optional<std::string> Fetch_Site;
  bool Has_Body = false;  // a Content-Length above 0 or a chunked body was announced
};

struct TWebResponse {
  unsigned Status = 200;
  std::string_view Content_Type;
  std::string Body;
  // The page's own files may be kept by the browser (and looked at again); anything with
  // records in it is never stored.
  bool Cacheable = false;
  // The live tail: the session sends the head now and the events as they come.
  bool Events = false;
  // The connection cannot go on after this response (its request's body is unread).
  bool Close = false;
  // A 405: the response names the methods that are served.
  bool Allow = false;
  // A query of the records, to be run on a reading thread (its budget began when the
  // request arrived): when set, the response sent is what it returns, and the rest of
  // this one is unused. It never throws: past its budget it gives a 503, a store that
  // cannot be read a 500 (said through Report_Failure).
  std::function<TWebResponse()> Query;
};

// The headers every response carries: the page runs only its own script and style, talks
// only to its own host, cannot be framed, and sends no Referer elsewhere; a browser takes
// each response as the type it is given.
inline constexpr std::pair<std::string_view, std::string_view> Security_Headers[] = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
     "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

inline constexpr std::string_view Json_Type = "application/json; charset=utf-8";
inline constexpr std::string_view Event_Stream_Type = "text/event-stream; charset=utf-8";

// The response to Request, from the page's files and Site's book: GET and HEAD of "/",
// "/app.js", "/style.css", "/api/records", "/api/records/ID", "/api/counters" and
// "/events"; 400 (and close) for two Host fields, 421 for a Host the page is not to
// answer (see host_check.h), 403 for the API or the live tail asked by another site (a
// Sec-Fetch-Site other than same-origin or none), 405 for another method, 400 for a body
// or bad parameters, 503 for the live tail when Max_Viewers watch it, 404 for another
// path. On the web thread; the records and the capture file are read by the Query it
// returns for them.
TWebResponse Answer(const TWebRequest& Request, TSite& Site);

}  // namespace portico::web
