// How a reply leaves on the wire: the status line, the fixed set of headers and the body,
// serialised into one buffer so that each reply goes out in a single write.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace portico::http::server_detail {

// The value of the "Server" header of every reply.
inline constexpr std::string_view server_name = "Portico_Test";

struct reply_head {
  unsigned status = 200;
  std::string_view content_type;
  bool keep_alive = true;
  // A HEAD request: "Content-Length: 0" and no body, whatever the body.
  bool head_only = false;
  // Extra header lines, each ending in "\r\n" (e.g. "Allow: GET, HEAD, POST\r\n").
  std::string_view extra_headers;
};

// The whole reply: "HTTP/1.1 <status> <reason>", then Connection, Content-Type (left out
// when empty),
// Content-Length, Date and Server, the extra headers, an empty line and the body.
// A status without a known reason phrase gets "Unknown".
std::string serialize_reply(const reply_head& head, std::string_view body);
// The same into Out, replacing what it held: a connection reuses its buffer's capacity.
void serialize_reply_into(std::string& out, const reply_head& head, std::string_view body);

// The IMF-fixdate form of an HTTP date, e.g. "Sun, 06 Nov 1994 08:49:37 GMT". Independent
// of the process's locale.
std::string http_date(std::time_t when);

// http_date of the current second, formatted once per second per thread.
std::string_view current_http_date();

// The interim reply sent before reading a body announced with "Expect: 100-continue".
inline constexpr std::string_view continue_reply = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace portico::http::server_detail
