/*
 * Checks ReadCapturedRequests on whole captures held in memory: requests are read one behind the
 * other until the data ends or a fault stops the reading, and the requests read before the fault
 * are kept.
 */
#include "http/raw_request_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace portico::http {
namespace {

TEST(RawRequestReader, ReadsRequestsBackToBack) {
  const std::string Capture =
      "GET /?a=1 HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
      "\r\n"  // a stray line break between captures is tolerated
      "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
  const TCaptureReadResult Read = ReadCapturedRequests(Capture);
  EXPECT_EQ(Read.Error, "");
  ASSERT_EQ(Read.Requests.size(), 3u);
  EXPECT_EQ(Read.Requests[0].Request.target(), "/?a=1");
  EXPECT_EQ(Read.Requests[1].Request.body(), "hello");
  EXPECT_EQ(Read.Requests[2].Request.body(), "abcde");
  // Offset counts from the start of the capture, here 31, the length of the GET before it.
  EXPECT_EQ(Read.Requests[1].Offset, Capture.find("POST /p"));
}

TEST(RawRequestReader, StopsAtTheFirstBadRequestAndNamesIt) {
  struct Case {
    const char* name;
    // The binary row gives its length because the zero byte among its five would end a plain
    // literal early.
    std::string capture;
    std::size_t good;
  } cases[] = {
      {"garbage after a good request", "GET / HTTP/1.1\r\nHost: x\r\n\r\nhello world\r\n\r\n", 1},
      {"body shorter than Content-Length",
       "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", 0},
      {"headers never end", "GET / HTTP/1.1\r\nHost: x\r\n", 0},
      {"binary bytes", std::string("\x01\x02\x03\x00\xff", 5), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TCaptureReadResult Read = ReadCapturedRequests(c.capture);
    EXPECT_EQ(Read.Requests.size(), c.good);
    EXPECT_NE(Read.Error, "");
    // Request numbers start at 1: with no good request the fault is in request 1, with one it is
    // in request 2.
    EXPECT_EQ(Read.Error_Request_Number, c.good + 1);
  }
}

// A lone line break does not count as the start of a request that was cut off.
TEST(RawRequestReader, EmptyCaptureHasNoRequestsAndNoError) {
  const TCaptureReadResult Read = ReadCapturedRequests("\r\n");
  EXPECT_TRUE(Read.Requests.empty());
  EXPECT_EQ(Read.Error, "");
}

}  // namespace
}  // namespace portico::http
