// Reading requests that were captured as raw bytes, back to back, exactly as they came
// over the wire (request line, headers, empty line, body by Content-Length or chunked).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_conversion.h"

namespace portico::http {

struct TCapturedRequest {
  TBeastRequest Request;
  std::size_t Offset = 0;  // where the request starts in the capture
};

struct TCaptureReadResult {
  std::vector<TCapturedRequest> Requests;
  // Empty when the whole capture was read; otherwise why reading stopped, at which byte
  // offset, and the number (from 1) of the request that could not be parsed.
  std::string Error;
  std::size_t Error_Offset = 0;
  std::size_t Error_Request_Number = 0;
};

// The largest body a captured request may carry.
inline constexpr std::size_t MaxCapturedBodyBytes = 256u << 20;

// Parses every request of Capture with Beast's parser. Blank lines between requests are
// skipped. Reading stops at the first request that is not valid HTTP/1.x or ends early;
// the requests before it are kept.
TCaptureReadResult ReadCapturedRequests(std::string_view Capture);

}  // namespace portico::http
