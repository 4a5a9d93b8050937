#include "web/captured_request.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace portico::web {

namespace bhttp = boost::beast::http;

std::optional<TCapturedText> ReadCapturedRequest(const std::string& File, std::int64_t Offset,
                                                 std::size_t Max_Bytes, std::string& Error) {
  const std::string At = "byte " + std::to_string(Offset);
  std::ifstream In(File, std::ios::binary);
  if (!In) {
    Error = "the capture file " + File + " cannot be opened (moved or deleted since?)";
    return std::nullopt;
  }
  In.seekg(0, std::ios::end);
  const std::streamoff Size = In.tellg();
  if (Offset < 0 || Size <= Offset) {
    Error = "the capture file " + File + " ends before " + At + " (truncated or replaced since?)";
    return std::nullopt;
  }
  In.seekg(Offset);
  TCapturedText Text;
  Text.Bytes.resize(std::min<std::uint64_t>(Max_Bytes, static_cast<std::uint64_t>(Size - Offset)));
  In.read(Text.Bytes.data(), static_cast<std::streamsize>(Text.Bytes.size()));
  Text.Bytes.resize(static_cast<std::size_t>(In.gcount()));

  // The head tells how long the request is; a capture holds each body de-chunked with its
  // Content-Length, so the request ends there and the next one's bytes are not shown.
  bhttp::request_parser<bhttp::empty_body> Parser;
  Parser.eager(false);
  // Only the bytes read are fed; the bound on them is the bound on the head.
  Parser.header_limit(UINT32_MAX);
  boost::beast::error_code Ec;
  const std::size_t Head = Parser.put(boost::asio::buffer(Text.Bytes), Ec);
  if (Ec == bhttp::error::need_more) {
    // The head goes on beyond what is shown: its length, and so the request's, is unknown.
    Text.Cut = true;
    return Text;
  }
  if (Ec || !Parser.is_header_done()) {
    Error = "the capture file " + File + " holds no request at " + At +
            " (rewritten since?): " + Ec.message();
    return std::nullopt;
  }
  if (Parser.chunked()) {
    Text.Cut = static_cast<std::uint64_t>(Size - Offset) > Text.Bytes.size();
    return Text;
  }
  Text.Total_Bytes = Head + Parser.content_length().value_or(0);
  if (*Text.Total_Bytes <= Text.Bytes.size())
    Text.Bytes.resize(static_cast<std::size_t>(*Text.Total_Bytes));
  else
    Text.Cut = true;
  return Text;
}

}  // namespace portico::web
