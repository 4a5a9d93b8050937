// A received request rebuilt as the bytes a capture stores: as it came, but de-chunked
// and with CR LF line ends, and read back by the capture reader to the same request.
#include "http/capture_reader.h"
#include "http/raw_request_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace portico::http {
namespace {

// Expects exactly one request in Wire. When there is none it returns an empty request rather than
// index an empty vector, so the calling test goes on and reports its own mismatches too.
TBeastRequest Parse(const std::string& Wire) {
  TCaptureReadResult Read = ReadCapturedRequests(Wire);
  EXPECT_EQ(Read.Error, "");
  EXPECT_EQ(Read.Requests.size(), 1u);
  return Read.Requests.empty() ? TBeastRequest{} : std::move(Read.Requests[0].Request);
}

TEST(RawRequestBytes, GivesTheRequestAsReceivedWithChunkedBodiesJoined) {
  // The binary body has a zero byte, so its strings are given with their length: 17 + 19 + 2 bytes
  // of head and 5 of body make 43. In the chunked row the sizes 5 and 3 add up to Content-Length
  // 8, and the chunk extension is dropped.
  const struct {
    const char* name;
    std::string received;
    std::string stored;
  } cases[] = {
      {"GET: fields in their order, names in their case",
       "GET /p?Session_Id=S%201&door=a+b HTTP/1.1\r\nhost: x\r\nX-Two: 2\r\nAccept: */*\r\n\r\n",
       "GET /p?Session_Id=S%201&door=a+b HTTP/1.1\r\nhost: x\r\nX-Two: 2\r\nAccept: */*\r\n\r\n"},
      {"HTTP/1.0 POST with a binary body",
       std::string("POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\n\0\r\n\xff\n", 43),
       std::string("POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\n\0\r\n\xff\n", 43)},
      {"chunked body: Transfer-Encoding gone, Content-Length last",
       "POST /f HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Type: "
       "application/x-www-form-urlencoded\r\n\r\n5\r\na=1&b\r\n3;ext=1\r\n=22\r\n0\r\n\r\n",
       "POST /f HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 8\r\n\r\na=1&b=22"},
      {"chunked and empty", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
      {"bare line feeds in the head", "HEAD /x HTTP/1.1\nHost: y\n\n",
       "HEAD /x HTTP/1.1\r\nHost: y\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TBeastRequest Received = Parse(c.received);
    const std::string Stored = RawRequestBytes(Received);
    EXPECT_EQ(Stored, c.stored);
    // What the capture holds converts to what the server handled.
    const TDeviceRequest Handled = ConvertRequest(Received);
    // Parse also proves that the stored bytes are one whole request, since it expects one and no
    // error.
    const TDeviceRequest Decoded = ConvertRequest(Parse(Stored));
    EXPECT_EQ(Decoded.RawHTTPCommand, Handled.RawHTTPCommand);
    EXPECT_TRUE(Decoded.Params == Handled.Params);
    EXPECT_EQ(Decoded.PostStream, Handled.PostStream);
  }
}

TEST(RawRequestBytes, RequestsStoredBackToBackReadBackOneByOne) {
  // The chunk sizes are hexadecimal: 1a is 26 bytes and 24 is 36, so the joined body is 62 bytes.
  // The cut falls inside the Content-Disposition line, which has to come out unbroken.
  const std::string Multipart =
      "POST /m HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
      "Transfer-Encoding: chunked\r\n\r\n"
      "1a\r\n--B\r\nContent-Disposition: "
      "\r\n"
      "24\r\nform-data; name=\"SA\"\r\n\r\nS-9\r\n--B--\r\n\r\n0\r\n\r\n";
  const std::string Get = "GET /?Card_Id=1 HTTP/1.1\r\nHost: h\r\n\r\n";
  // Nothing is put between the requests, so the reader finds each start only from the end of the
  // one before: by Content-Length for the multipart bodies, by the empty line for the GET.
  const std::string Capture = RawRequestBytes(Parse(Multipart)) + RawRequestBytes(Parse(Get)) +
                              RawRequestBytes(Parse(Multipart));
  const TCaptureReadResult Read = ReadCapturedRequests(Capture);
  EXPECT_EQ(Read.Error, "");
  ASSERT_EQ(Read.Requests.size(), 3u);
  EXPECT_EQ(Read.Requests[1].Request.target(), "/?Card_Id=1");
  EXPECT_EQ(Read.Requests[2].Request.body(), Parse(Multipart).body());
}

}  // namespace
}  // namespace portico::http
