// What the page's server answers: a request's method, target, headers and body in, the
// response out. Knows nothing of sockets; the HTTP session writes what it is given, adding
// Security_Headers to every response.
#pragma once

#include "web/web_exchange.h"
#include "web/web_site.h"

#include <string_view>
#include <utility>

namespace portico::web {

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

// The response to Request, from the page's files, Site's book and Site's API routes: GET
// and HEAD of "/", "/app.js", "/style.css", "/favicon.svg", "/api/records",
// "/api/records/ID", "/api/rejections", "/api/counters" and "/events", then the routes of
// Site.Options.Api_Routes. In this order: 400 (and close) for two Host fields, 421 for a
// Host the page is not to answer (see host_check.h), 403 for the API or the live tail
// asked by another site (a Sec-Fetch-Site other than same-origin or none), 405 (with
// Allow) for a method a known path is not served with, 401 for a POST or DELETE without
// the page's token (and, on a page not bound to loopback, any request of the API or the
// live tail; the page's own files never need it), 400 for a body sent with GET, HEAD or
// DELETE, 415 for a POST body that is not JSON, 413 for one over Max_Body_Bytes, then
// the route's answer: 400 for bad parameters, 503 for the live tail when Max_Viewers
// watch it, 404 for an unknown path. A POST with a body is first answered Read_Body. On
// the web thread; the records and the capture file are read by the Query it returns for
// them.
TWebResponse Answer(const TWebRequest& Request, TSite& Site);

}  // namespace portico::web
