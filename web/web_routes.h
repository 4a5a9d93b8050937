// What the page's server answers: a request's method, target and Host in, the response
// out. Knows nothing of sockets; the HTTP session writes what it is given, adding
// Security_Headers to every response.
#pragma once

#include "web/web_site.h"

#include <string>
#include <string_view>
#include <utility>

namespace portico::web {

struct TWebRequest {
  std::string_view Method;  // as sent
  std::string_view Target;  // as sent, "/api/records?device_id=7"
  std::string_view Host;    // the Host header; empty when there is none
  bool Has_Body = false;    // a Content-Length above 0 or a chunked body was announced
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
// "/events"; 405 for another method, 400 for a body or bad parameters, 421 for a Host
// the page is not to answer (see host_check.h), 404 for another path. On the web
// thread: it reads the book and, for a record's detail, the capture file.
TWebResponse Answer(const TWebRequest& Request, TSite& Site);

}  // namespace portico::web
