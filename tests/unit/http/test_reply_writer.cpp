/*
 * Compares serialized replies with the text expected on the wire. A reply_head and a body go in
 * and one string with head and body comes out, either returned or written into a buffer the caller
 * keeps. The returned form is checked against literal text first and then serves as the measure
 * for the reused buffer.
 */
#include "http/server/reply_writer.h"

#include <gtest/gtest.h>

#include <clocale>

namespace portico::http::server_detail {
namespace {

TEST(ReplyWriter, HttpDateIsTheImfFixdateInGmt) {
  struct {
    std::time_t when;
    const char* text;
  } const Cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {1709164800, "Thu, 29 Feb 2024 00:00:00 GMT"},
  };
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.text);
    EXPECT_EQ(http_date(C.when), C.text);
  }
}

TEST(ReplyWriter, HeadKeepsTheHeadersAndDropsTheBody) {
  // The last flag marks a reply to HEAD: the four bytes of "body" are left out and the length sent
  // is 0.
  reply_head Head{200, "text/file; charset=ISO-8859-9", true, true, {}};
  std::string const Out = serialize_reply(Head, "body");
  EXPECT_TRUE(Out.starts_with("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n")) << Out;
  EXPECT_NE(Out.find("\r\nContent-Length: 0\r\n"), std::string::npos) << Out;
  EXPECT_TRUE(Out.ends_with("Server: Portico_Test\r\n\r\n")) << Out;
}

// A status without a known reason, such as 799, still gets a full first line. Extra headers bring
// their own line ends and go in last, right before the blank line.
TEST(ReplyWriter, StatusReasonsExtraHeadersAndNoContentType) {
  struct {
    unsigned status;
    const char* first_line;
  } const Cases[] = {
      {405, "HTTP/1.1 405 Method Not Allowed\r\n"},
      {431, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {799, "HTTP/1.1 799 Unknown\r\n"},
  };
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.status);
    reply_head Head{C.status, "", false, false, "Allow: GET, HEAD, POST\r\n"};
    std::string const Out = serialize_reply(Head, "xy");
    EXPECT_TRUE(Out.starts_with(C.first_line)) << Out;
    EXPECT_EQ(Out.find("Content-Type"), std::string::npos) << Out;
    EXPECT_TRUE(Out.ends_with("Server: Portico_Test\r\nAllow: GET, HEAD, POST\r\n\r\nxy")) << Out;
  }
}

TEST(ReplyWriter, ABufferReusedForTheNextReplyHoldsThatReplyOnly) {
  // One buffer serves reply after reply, longer and shorter ones in turn: each time it
  // holds what serialize_reply gives for that reply, nothing of the one before.
  struct {
    reply_head head;
    std::string body;
  } const Replies[] = {
      {{200, "text/file; charset=ISO-8859-9", true, false, {}}, std::string(3000, 'a')},
      {{200, "text/plain", true, false, {}}, "short"},
      {{405, "", false, false, "Allow: GET, HEAD, POST\r\n"}, ""},
      {{200, "text/plain", true, true, {}}, "dropped by HEAD"},
      {{500, "text/plain", false, false, {}}, std::string(100, 'z')},
  };
  // Declared outside the loop so that each reply meets the bytes of the one before: "short"
  // follows a body of 3000 bytes, whose remains would show.
  std::string Buffer;
  for (std::size_t I = 0; I < std::size(Replies); ++I) {
    SCOPED_TRACE(I);
    serialize_reply_into(Buffer, Replies[I].head, Replies[I].body);
    EXPECT_EQ(Buffer, serialize_reply(Replies[I].head, Replies[I].body));
  }
}

}  // namespace
}  // namespace portico::http::server_detail
