// The bytes of a received request rebuilt from the parsed message, in the form that
// TCaptureReader reads back: what a capture stores for each request.
#pragma once

#include "http/request_conversion.h"

#include <string>

namespace portico::http {

// The request line (method, target and version as received), the header fields in the
// order received with their names and values as they came, an empty line and the body.
// A chunked body is stored de-chunked: the body arrives already joined, so the
// Transfer-Encoding field is left out and a Content-Length field with the body's size is
// written last in its place (any Content-Length that came with it is left out too). Line
// ends are CR LF whatever the peer used.
std::string RawRequestBytes(const TBeastRequest& Request);

}  // namespace portico::http
