#include "http/device_request.h"

#include <algorithm>

namespace portico::http {

TRequestSummary SummarizeRequest(const TDeviceRequest& Request) {
  // The request line is "METHOD TARGET HTTP/x.y", each byte a character of that code.
  const std::u16string_view Line = Request.RawHTTPCommand;
  const auto Narrow = [](std::u16string_view Text) {
    std::string Bytes(Text.size(), '\0');
    std::transform(Text.begin(), Text.end(), Bytes.begin(),
                   [](char16_t C) { return static_cast<char>(C); });
    return Bytes;
  };
  TRequestSummary Summary;
  Summary.Method = Narrow(Line.substr(0, Request.Method_Length));
  Summary.Path =
      Narrow(Line.substr(std::min(Line.size(), Request.Method_Length + 1), Request.Path_Length));
  Summary.Content_Type = Request.Content_Type;
  Summary.Body_Bytes = Request.Body_Bytes;
  return Summary;
}

}  // namespace portico::http
