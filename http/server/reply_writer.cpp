/*
 * Builds a whole HTTP/1.1 reply in one string. serialize_reply_into does the work, and
 * serialize_reply runs it on a fresh string. The Date value comes from a per-thread cache,
 * refilled through http_date when the second changes, so threads need no lock for it.
 */
#include "http/server/reply_writer.h"

#include <boost/beast/http/status.hpp>

#include <cstdio>
#include <ostream>  // boost/core string_view, under status.hpp, needs it and omits it

namespace portico::http::server_detail {

namespace bhttp = boost::beast::http;

std::string http_date(std::time_t when) {
  static constexpr const char* day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&when, &tm);
  char text[40];
  // strftime would follow the locale a GUI front end installs; the header must not.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", day_names[tm.tm_wday],
                tm.tm_mday, month_names[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

// The view points into this thread's cache: a later call on the same thread may overwrite it, so
// use or copy it before then.
std::string_view current_http_date() {
  thread_local std::time_t cached_second = -1;
  thread_local std::string cached_text;
  std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    cached_text = http_date(now);
    cached_second = now;
  }
  return cached_text;
}

std::string serialize_reply(const reply_head& head, std::string_view body) {
  std::string out;
  serialize_reply_into(out, head, body);
  return out;
}

void serialize_reply_into(std::string& out, const reply_head& head, std::string_view body) {
  std::string_view reason = bhttp::obsolete_reason(bhttp::int_to_status(head.status));
  // The status line still carries the number given; only the phrase falls back.
  if (bhttp::int_to_status(head.status) == bhttp::status::unknown) reason = "Unknown";
  std::string_view const sent_body = head.head_only ? std::string_view{} : body;
  std::string const length = std::to_string(sent_body.size());
  std::string_view const date = current_http_date();

  // Clearing comes before the appends, so neither body nor the views in head may point into out.
  out.clear();
  out.reserve(160 + head.content_type.size() + head.extra_headers.size() + sent_body.size());
  out += "HTTP/1.1 ";
  out += std::to_string(head.status);
  out += ' ';
  out += reason;
  // Each header starts with the CR LF that ends the line before, so Content-Type can be left out
  // cleanly.
  out += "\r\nConnection: ";
  out += head.keep_alive ? "keep-alive" : "close";
  if (!head.content_type.empty()) {
    out += "\r\nContent-Type: ";
    out += head.content_type;
  }
  out += "\r\nContent-Length: ";
  out += length;
  out += "\r\nDate: ";
  out += date;
  out += "\r\nServer: ";
  out += server_name;
  out += "\r\n";
  out += head.extra_headers;
  // Ends the head; extra_headers must therefore bring its own final CR LF.
  out += "\r\n";
  out += sent_body;
}

}  // namespace portico::http::server_detail
