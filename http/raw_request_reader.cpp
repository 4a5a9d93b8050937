/*
 * Splits a capture held whole in memory into requests, moving one offset through it while a fresh
 * parser takes each request. The parser decides where a request ends, which leaves the offset at
 * the start of what follows. The first error ends the loop and is returned beside the requests
 * already parsed.
 */
#include "http/raw_request_reader.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>

namespace portico::http {

namespace bhttp = boost::beast::http;

TCaptureReadResult ReadCapturedRequests(std::string_view Capture) {
  TCaptureReadResult Result;
  std::size_t Offset = 0;
  while (true) {
    // Tolerate line breaks left between captured requests.
    while (Offset < Capture.size() && (Capture[Offset] == '\r' || Capture[Offset] == '\n'))
      ++Offset;
    if (Offset >= Capture.size()) break;

    bhttp::request_parser<bhttp::string_body> Parser;
    // Lets one put go on from the head into the body instead of returning between them.
    Parser.eager(true);
    Parser.header_limit(1u << 20);
    Parser.body_limit(MaxCapturedBodyBytes);
    const std::size_t Start = Offset;
    boost::beast::error_code Ec;
    while (!Parser.is_done()) {
      const std::size_t Used =
          Parser.put(boost::asio::buffer(Capture.data() + Offset, Capture.size() - Offset), Ec);
      Offset += Used;
      if (Ec == bhttp::error::need_more) {
        // All that is left was offered: the request ends with the capture.
        if (Used == 0 || Offset >= Capture.size()) {
          // Tells the parser that no more bytes will come, which turns need_more into
          // partial_message for a request cut short.
          Parser.put_eof(Ec);
          break;
        }
        Ec = {};
        continue;
      }
      if (Ec) break;
      if (Used == 0) {
        Parser.put_eof(Ec);
        break;
      }
    }
    if (Ec || !Parser.is_done()) {
      Result.Error = Ec ? Ec.message() : std::string("request ends before it is complete");
      if (Ec == bhttp::error::partial_message)
        Result.Error = "request ends before it is complete (truncated headers or body)";
      // This is where parsing stopped, not where the request begins; after two whole requests the
      // number below is 3.
      Result.Error_Offset = Offset;
      Result.Error_Request_Number = Result.Requests.size() + 1;
      return Result;
    }
    Result.Requests.push_back({Parser.release(), Start});
  }
  return Result;
}

}  // namespace portico::http
