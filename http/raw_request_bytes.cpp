/*
 * Serializes a parsed message into one string, summing the length first so that the appends need
 * not regrow it.
 */
#include "http/raw_request_bytes.h"

#include <boost/beast/http/field.hpp>

namespace portico::http {

namespace bhttp = boost::beast::http;

std::string RawRequestBytes(const TBeastRequest& Request) {
  const bool Chunked = Request.chunked();
  const std::string& Body = Request.body();
  const std::string Length = std::to_string(Body.size());

  // 16 covers the two blanks, "HTTP/1.1" and the two line ends outside the fields, 14 bytes in
  // all.
  std::size_t Size = Request.method_string().size() + Request.target().size() + 16 + Body.size();
  for (const auto& Field : Request) Size += Field.name_string().size() + Field.value().size() + 4;
  if (Chunked) Size += 18 + Length.size();

  std::string Out;
  Out.reserve(Size);
  Out.append(RequestLine(Request)).append("\r\n");
  for (const auto& Field : Request) {
    // If Transfer-Encoding were kept, a parser would look for chunk sizes in a body that no longer
    // has them.
    if (Chunked && (Field.name() == bhttp::field::transfer_encoding ||
                    Field.name() == bhttp::field::content_length))
      continue;
    Out.append(Field.name_string()).append(": ").append(Field.value()).append("\r\n");
  }
  if (Chunked) Out.append("Content-Length: ").append(Length).append("\r\n");
  Out.append("\r\n").append(Body);
  return Out;
}

}  // namespace portico::http
