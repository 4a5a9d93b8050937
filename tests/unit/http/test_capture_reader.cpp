/*
 * Checks that a byte string or a stream of stored HTTP requests is cut back into the single
 * requests it holds. ReadCapturedRequests takes a whole capture at once and gives the requests
 * read before the first fault, together with that fault's text, offset and request number.
 * TCaptureReader gives one request per Next() call, and its tests feed it through TPieceBuffer,
 * which counts refills and so shows how far the reader has read ahead. An empty result from Next()
 * means the end or a failure, and only the reader's state afterwards tells which.
 */
#include "http/capture_reader.h"

#include <gtest/gtest.h>

#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace portico::http {
namespace {

TEST(RawRequestReader, ReadsRequestsBackToBack) {
  const std::string Capture =
      "GET /?a=1 HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
      "\r\n"  // a stray line break between captures is tolerated
      "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
      "chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
  const TCaptureReadResult Read = ReadCapturedRequests(Capture);
  EXPECT_EQ(Read.Error, "");
  ASSERT_EQ(Read.Requests.size(), 3u);
  EXPECT_EQ(Read.Requests[0].Request.target(), "/?a=1");
  EXPECT_EQ(Read.Requests[1].Request.body(), "hello");
  EXPECT_EQ(Read.Requests[2].Request.body(), "abcde");
  // The offset is that of the request's first byte: the GET before it takes 20 + 9 + 2 = 31 bytes,
  // so this one starts at 31.
  EXPECT_EQ(Read.Requests[1].Offset, Capture.find("POST /p"));
}

TEST(RawRequestReader, StopsAtTheFirstBadRequestAndNamesIt) {
  struct Case {
    const char* name;
    std::string capture;
    // Requests read before the fault. The faulty one is numbered from 1, so one good request puts
    // the error at request 2.
    std::size_t good;
  } cases[] = {
      {"garbage after a good request", "GET / HTTP/1.1\r\nHost: x\r\n\r\nhello world\r\n\r\n", 1},
      {"body shorter than Content-Length", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", 0},
      {"headers never end", "GET / HTTP/1.1\r\nHost: x\r\n", 0},
      {"binary bytes", std::string("\x01\x02\x03\x00\xff", 5), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TCaptureReadResult Read = ReadCapturedRequests(c.capture);
    EXPECT_EQ(Read.Requests.size(), c.good);
    EXPECT_NE(Read.Error, "");
    EXPECT_EQ(Read.Error_Request_Number, c.good + 1);
  }
}

// One empty line before a request is the end of the one before, as the server takes it;
// a second in a row is not HTTP, but line breaks that only end the file are no request.
TEST(RawRequestReader, SkipsOneEmptyLineBeforeARequestAndStopsAtASecond) {
  const std::string Get = "GET /g HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string Post = "POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
  struct Case {
    const char* name;
    std::string capture;
    std::size_t read;
    const char* error;  // "" when the whole capture is read
    // Start of the second empty line: Post is 42 bytes and the first CR LF takes 2 more, which
    // gives 44. Rows without an error hold a 0 that is not compared.
    std::size_t error_offset;
  } cases[] = {
      {"a CR LF after a body", Post + "\r\n" + Get, 2, "", 0},
      {"a bare LF after a body", Post + "\n" + Get, 2, "", 0},
      {"an empty line before the first request", "\r\n" + Get, 1, "", 0},
      {"two CR LF after a body", Post + "\r\n\r\n" + Get, 1,
       "more than one empty line before a request", Post.size() + 2},
      {"CR LF then a bare LF", Post + "\r\n\n" + Get, 1,
       "more than one empty line before a request", Post.size() + 2},
      {"two bare LF at the start", "\n\n" + Get, 0, "more than one empty line before a request", 1},
      {"line breaks that end the file", Post + "\r\n\r\n\n\r\n", 1, "", 0},
      {"a lone CR that ends the file", Post + "\r", 1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TCaptureReadResult Read = ReadCapturedRequests(c.capture);
    EXPECT_EQ(Read.Requests.size(), c.read);
    EXPECT_EQ(Read.Error, c.error);
    if (*c.error != 0) {
      EXPECT_EQ(Read.Error_Offset, c.error_offset);
      EXPECT_EQ(Read.Error_Request_Number, c.read + 1);
    }
  }
}

TEST(RawRequestReader, EmptyCaptureHasNoRequestsAndNoError) {
  const TCaptureReadResult Read = ReadCapturedRequests("\r\n");
  EXPECT_TRUE(Read.Requests.empty());
  EXPECT_EQ(Read.Error, "");
}

TEST(RawRequestReader, ReadsHeadsWithBareLineFeeds) {
  // The second body is 5 bytes with its own LF counted, so the LF after "cd" is the one empty line
  // allowed before the next request, which starts at byte 70.
  const std::string Capture =
      "GET /?a=1 HTTP/1.1\nHost: x\n\n"
      "POST /p HTTP/1.1\nContent-Length: 5\n\nab\ncd\n"  // the body is taken byte for byte
      "GET /mixed HTTP/1.1\r\nHost: y\n\r\n";
  const TCaptureReadResult Read = ReadCapturedRequests(Capture);
  EXPECT_EQ(Read.Error, "");
  ASSERT_EQ(Read.Requests.size(), 3u);
  EXPECT_EQ(Read.Requests[0].Request.target(), "/?a=1");
  EXPECT_EQ(Read.Requests[0].Request[boost::beast::http::field::host], "x");
  EXPECT_EQ(Read.Requests[1].Request.body(), "ab\ncd");
  EXPECT_EQ(Read.Requests[2].Request.target(), "/mixed");
  EXPECT_EQ(Read.Requests[2].Offset, Capture.find("GET /mixed"));
}

// Hands out its pieces one per refill and remembers how many it has handed out.
class TPieceBuffer : public std::streambuf {
 public:
  explicit TPieceBuffer(std::vector<std::string> Pieces, bool Fail_At_End = false)
      : FPieces(std::move(Pieces)), FFail_At_End(Fail_At_End) {}
  std::size_t Handed_Out = 0;

 protected:
  // Called by the stream when the current piece is used up. Pieces must not be empty, since the
  // first character of the new one is returned.
  int_type underflow() override {
    if (Handed_Out == FPieces.size()) {
      // The input functions of std::istream catch what the buffer throws and set badbit, which is
      // how a broken device looks to code reading the stream.
      if (FFail_At_End) throw std::ios_base::failure("device gone");
      return traits_type::eof();
    }
    std::string& Piece = FPieces[Handed_Out++];
    // The get area points into FPieces itself, so the strings must stay where they are while the
    // stream reads.
    setg(Piece.data(), Piece.data(), Piece.data() + Piece.size());
    return traits_type::to_int_type(Piece[0]);
  }

 private:
  std::vector<std::string> FPieces;
  bool FFail_At_End;
};

TEST(CaptureReader, GivesEachRequestBeforeReadingTheNext) {
  TPieceBuffer Buffer({"GET /one HTTP/1.1\r\nHost: x\r\n\r\nPOST /two HTTP/1.1\r\n",
                       "Content-Length: 3\r\n\r\nab", "c", "GET /three HTTP/1.1\r\n\r\n"});
  std::istream In(&Buffer);
  TCaptureReader Reader(In);
  auto First = Reader.Next();
  ASSERT_TRUE(First.has_value());
  EXPECT_EQ(First->Request.target(), "/one");
  EXPECT_EQ(Buffer.Handed_Out, 1u);
  auto Second = Reader.Next();
  ASSERT_TRUE(Second.has_value());
  EXPECT_EQ(Second->Request.body(), "abc");
  // The body ends with piece 3, so a fourth refill here would mean that the reader asks for data
  // past a request that is already whole.
  EXPECT_EQ(Buffer.Handed_Out, 3u);
  auto Third = Reader.Next();
  ASSERT_TRUE(Third.has_value());
  EXPECT_EQ(Third->Request.target(), "/three");
  EXPECT_FALSE(Reader.Next().has_value());
  EXPECT_EQ(Reader.Error(), "");
  EXPECT_FALSE(Reader.Read_Failed());
}

TEST(CaptureReader, TellsAFailedStreamFromTheEndOfTheCapture) {
  TPieceBuffer Buffer({"GET /one HTTP/1.1\r\n\r\n"}, true);
  std::istream In(&Buffer);
  TCaptureReader Reader(In);
  EXPECT_TRUE(Reader.Next().has_value());
  EXPECT_FALSE(Reader.Next().has_value());
  EXPECT_TRUE(Reader.Read_Failed());
  // The one request read is 17 + 2 + 2 = 21 bytes long, so the stream failed at offset 21, where
  // request 2 would start.
  EXPECT_EQ(Reader.Error_Position(), "request 2 (byte 21)") << "where the data stopped";
}

}  // namespace
}  // namespace portico::http
