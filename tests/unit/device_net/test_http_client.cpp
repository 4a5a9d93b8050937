/*
 * Checks a single request and reply exchange against a real socket. Each case starts its own test
 * server with one reply shape, sends raw request bytes through SendOnce and compares the parsed
 * reply, or the text of the TNetError thrown. The server's record of what it read shows whether
 * the request arrived unchanged and just once.
 */
#include "fake_server.h"
#include "tools/device/net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace portico::tools::net {
namespace {

using namespace std::chrono_literals;
using test::TServerReply;
using test::TTestServer;

const std::string Get_Request = "GET /device?Session_Id=7F3A HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

TEST(SendOnce, ReadsStatusReasonAndBodyOfEveryReplyShape) {
  struct Case {
    const char* name;
    TServerReply reply;
  } cases[] = {
      {"Content-Length, kept alive", TServerReply::srKeepAlive},
      {"Content-Length and Connection: close", TServerReply::srCloseHeader},
      {"HTTP/1.0 without keep-alive", TServerReply::srHttp10},
      {"body ended by the close", TServerReply::srCloseDelimited},
      {"chunked body", TServerReply::srChunked},
      {"interim 100 Continue before the reply", TServerReply::srInterimFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Status and reason differ from the server's defaults, so they must come from the wire. The
    // line break inside the body catches a client that ends the body at a line end.
    TTestServer Server(c.reply, 202, "Accepted Here", "reply body\r\nwith two lines");
    const TReply Reply = SendOnce(Server.Endpoint(), Get_Request, 5s);
    EXPECT_EQ(Reply.Status, 202u);
    EXPECT_EQ(Reply.Reason, "Accepted Here");
    EXPECT_EQ(Reply.Body, "reply body\r\nwith two lines");
  }
}

TEST(SendOnce, WritesTheRequestBytesAsTheyAre) {
  TTestServer Server(TServerReply::srKeepAlive);
  std::string Body = "b=";
  // Covers each byte value, NUL, CR and LF included, so text handling anywhere on the way would
  // show. The body is 2 + 256 = 258 bytes, and the server relies on Content-Length to read them
  // all.
  for (int Byte = 0; Byte < 256; ++Byte) Body += static_cast<char>(Byte);
  const std::string Request =
      "POST /p?x=%41+1 HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(Body.size()) +
      "\r\n\r\n" + Body;
  SendOnce(Server.Endpoint(), Request, 5s);
  // The target must arrive still encoded: decoding would turn %41+1 into "A1" or "A 1".
  EXPECT_EQ(Server.LastRequest(), "POST /p?x=%41+1\n" + Body);
}

// A 503 is a complete exchange and comes back as a reply; exceptions are for exchanges that fail.
TEST(SendOnce, ReturnsErrorStatusesAsReplies) {
  TTestServer Server(TServerReply::srKeepAlive, 503, "Service Unavailable", "busy");
  const TReply Reply = SendOnce(Server.Endpoint(), Get_Request, 5s);
  EXPECT_EQ(Reply.Status, 503u);
  EXPECT_EQ(Reply.Reason, "Service Unavailable");
  EXPECT_EQ(Reply.Body, "busy");
}

TEST(SendOnce, ReadsTheHeadersOnlyOfAReplyToHead) {
  // A reply to HEAD announces a length but carries no body. The test server writes its body
  // anyway; the client must not take those bytes as the reply's body.
  TTestServer Server(TServerReply::srKeepAlive);
  const std::string Request = "HEAD / HTTP/1.1\r\nHost: h\r\n\r\n";
  const TReply Reply = SendOnce(Server.Endpoint(), Request, 5s);
  EXPECT_EQ(Reply.Status, 200u);
  EXPECT_EQ(Reply.Body, "");
}

TEST(SendOnce, ThrowsAUserFacingMessageWhenTheExchangeFails) {
  struct Case {
    const char* name;
    TServerReply reply;
    std::string expected;  // the whole message, with the server's address as {}
  } cases[] = {
      {"silent server", TServerReply::srNever, "no reply from {} within 0.3 s (time-out)"},
      {"server that closes at once", TServerReply::srCloseWithoutReply,
       "{} closed the connection without replying"},
      {"server that speaks no HTTP", TServerReply::srGarbage,
       "the reply from {} is not valid HTTP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestServer Server(c.reply);
    std::string Expected = c.expected;
    // The port is known only once the server runs, so the address is filled in here, replacing the
    // two characters of the placeholder.
    Expected.replace(Expected.find("{}"), 2, EndpointText(Server.Endpoint()));
    try {
      SendOnce(Server.Endpoint(), Get_Request, 300ms);
      // Records a failure without throwing, so the handler below can't swallow it and the
      // remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const TNetError& Error) {
      // Compares just the beginning, so a message may add details after it; one that is too short
      // still fails.
      EXPECT_EQ(std::string(Error.what()).substr(0, Expected.size()), Expected);
    }
    // One request read means SendOnce did not try again after the failure.
    EXPECT_EQ(Server.RequestsRead(), 1u);
  }
}

TEST(SendOnce, SaysTheConnectionWasRefusedWhenNothingListens) {
  const TEndpoint Closed = test::ClosedEndpoint();
  try {
    SendOnce(Closed, Get_Request, 300ms);
    ADD_FAILURE() << "no exception";
  } catch (const TNetError& Error) {
    // No server answers here, so the whole message is fixed except for the port the system chose.
    EXPECT_EQ(std::string(Error.what()), "connection refused by 127.0.0.1:" + Closed.Port);
  }
}

TEST(SendOnce, SaysWhichPortIsUnknown) {
  try {
    // The port is text and may be a service name, so a bad one fails at name resolution, before
    // any connection is tried. The message must blame the port, since the host itself is valid.
    SendOnce({"127.0.0.1", "no-such-service-name"}, Get_Request, 300ms);
    ADD_FAILURE() << "no exception";
  } catch (const TNetError& Error) {
    EXPECT_NE(std::string(Error.what())
                  .find("cannot resolve host 127.0.0.1 (unknown port no-such-service-name)"),
              std::string::npos)
        << Error.what();
  }
}

}  // namespace
}  // namespace portico::tools::net
