// The one-line summaries the headless log gives (and the window, when asked): the header
// line that starts each request's entry, and the line of a request the server refused or
// lost. Time, peer and what came, so that a reader sees at a glance who sent what.
#pragma once

#include "app/core/request_handler.h"

#include <chrono>
#include <string>

namespace portico::app {

// Local time with milliseconds: "2026-12-15 09:12:03.456".
std::string LocalTimeText(std::chrono::system_clock::time_point Time);
// "127.0.0.1:51234", "[::1]:51234".
std::string PeerText(const http::TConnectionInfo& Connection);

// "<time>  <peer>  GET /path  200  0 B  query  plain  Message_Type=1 Read_Card  Device_Id=7
// Session_Id=S-7  Card_Id=4411" (two blanks between the parts): the carrier is "query",
// "form" or "multipart", with "+b" or "+b_urlencoded" for a block; then "enciphered" or
// "plain"; the record's fields only when they are not their defaults; then, when the
// request has notices, "  -- " and the notices joined (JoinedNotices). Device text is
// shown as ShownInLog writes it; the path, bytes as sent, as ShownUtf8BytesInLog writes it
// (UTF-8 where it is UTF-8, "\xHH" for each other byte). For a request whose handling failed:
// "<time>  <peer>  500  failed: <message>". UTF-8, without a line end.
std::string EntryHeaderLine(const TRequestRecord& Record);
// The same, appended to Line.
void AppendEntryHeaderLine(std::string& Line, const TRequestRecord& Record);

// "<time>  <peer>  413  rejected: <reason>", or with status 0 "<time>  <peer>  -  lost:
// <reason>". UTF-8, without a line end.
std::string RejectionLine(std::chrono::system_clock::time_point Time,
                          const http::TRejection& Rejection);

}  // namespace portico::app
