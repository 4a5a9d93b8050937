// Replay: the requests of captures (raw HTTP requests back to back, as portico-decode
// reads them), made ready to be sent again to another server.
#pragma once

#include "http/request_conversion.h"
#include "tools/device/target_url.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace portico::tools {

struct TReplayRequest {
  std::string Raw;     // as it goes on the wire
  std::string File;    // the capture it came from
  std::size_t Number;  // its number in that capture, from 1
  std::size_t Offset;  // where it starts in that capture
};

// Request as captured, with only its Host header set to Target's host and port: the
// request line (Target's path is not used), the other headers and the body stay as they
// came. A chunked body goes out chunked again.
std::string RetargetRequest(http::TBeastRequest Request, const TRequestTarget& Target);

// Every request of the capture read from In, in order. Throws TMessageError naming
// File, the number of the request that could not be read and its byte offset, when the
// capture is torn or not HTTP, or when the stream fails; and when it holds no request.
std::vector<TReplayRequest> ReadReplayRequests(std::istream& In, const std::string& File,
                                               const TRequestTarget& Target);

// The same for each file in turn; a file that cannot be opened throws TMessageError.
std::vector<TReplayRequest> ReadReplayFiles(const std::vector<std::string>& Files,
                                            const TRequestTarget& Target);

}  // namespace portico::tools
