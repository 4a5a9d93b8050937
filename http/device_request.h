// What the HTTP layer hands to the application for each request: the request line, the
// decoded parameter list and, for a body that is not an url-encoded form, the body.
#pragma once

#include "text/line_store.h"

#include <cstddef>
#include <optional>
#include <string>

namespace portico::http {

// What the request line and the headers said, as sent, for showing the request.
struct TRequestSummary {
  std::string Method;        // e.g. "GET"
  std::string Path;          // the target up to its first "?"
  std::string Content_Type;  // the header's value; empty when there is none
  std::size_t Body_Bytes = 0;
};

struct TDeviceRequest {
  // Method, target and version, each byte of the line as the character of that code.
  std::u16string RawHTTPCommand;
  // One line per parameter piece (name=value), url-encoded form fields first, then the
  // query string's; pieces without "=" and empty pieces are kept. Held compactly: a body
  // of many tiny pieces costs a few bytes per piece.
  TLineStore Params;
  // The body bytes when the request has a body that is not an url-encoded form. The
  // application reads them where they lie (the multipart reader takes a view), so the
  // body the HTTP layer received is the one that is decoded, with no copy on the way.
  std::optional<std::string> PostStream;
  // The request's bytes as received (see RawRequestBytes), kept only when the server was
  // asked for them (TServerOptions::Keep_Raw_Request); empty otherwise.
  std::string Raw_Request;
  // Where RawHTTPCommand's method ends and how long the target's path (up to its first
  // "?") is; the Content-Type field's value (empty when none) and the body's length in
  // bytes, as received.
  std::size_t Method_Length = 0;
  std::size_t Path_Length = 0;
  std::string Content_Type;
  std::size_t Body_Bytes = 0;
};

// Method, path (the target up to its first "?") and the rest of what Request says about
// how it came, for showing it.
TRequestSummary SummarizeRequest(const TDeviceRequest& Request);

}  // namespace portico::http
