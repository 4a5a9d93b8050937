// The corners of a request's head and of a chunked body's lines where the server is as
// tolerant as it may be (an empty line before a request line, a later HTTP/1 minor
// version, no Host) and as strict as it must be (folded lines, a Host that is not one,
// "*" for a method but OPTIONS, HTTP/2 and above, a bare LF where the parser waits for
// CR LF): the requests over loopback, then the checks on their own.
#include "http/server/request_head_checks.h"
#include "server_fixture.h"
#include "tests/unit/support/wait_until.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace portico::http::test {
namespace {

namespace bhttp = boost::beast::http;
using namespace std::chrono_literals;
using server_detail::check_host_value;
using server_detail::check_request_line_version;
using server_detail::chunk_lines_fault;
using server_detail::holds_folded_line;

// Ends with the empty line, so a case only adds its chunk lines behind it.
const std::string Chunked_Head =
    "POST /c HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
// Placed behind other bytes, it shows by its path whether the server went on to read a further
// request.
const std::string Get = "GET /next HTTP/1.1\r\nHost: t\r\n\r\n";

// One server takes all the rows, each over its own connection. A row must cause exactly one
// rejection and bring no request to the application, because row i is compared with rejection i
// and the request list must be empty at the end.
TEST_F(ServerTest, HeadCornersThatMustBeRefusedAreAnsweredAtOnceWithTheirReason) {
  struct {
    const char* name;
    // Several parts let a fault appear only when a later one comes: a lone CR LF is still allowed,
    // and the LF sent after it makes the second empty line.
    std::vector<std::string> parts;  // sent one after the other
    // 400 for a malformed head or chunk line, 405 for a well-formed request whose method is not
    // served, 505 for a major version above 1.
    unsigned status;
    // Only the start of the server's reason, which may go on with more text.
    const char* reason;
  } const Cases[] = {
      {"two empty lines before the request line",
       {"\r\n\r\n" + Get},
       400,
       "more than one empty line before the request line"},
      {"two bare LF before the request line",
       {"\n\n" + Get},
       400,
       "more than one empty line before the request line"},
      {"an empty line after a request's empty line",
       {"\r\n", "\n" + Get},
       400,
       "more than one empty line before the request line"},
      {"folded field",
       {"GET / HTTP/1.1\r\nHost: t\r\nX-A: 1\r\n 2\r\n\r\n"},
       400,
       "folded header line"},
      {"folded with a tab",
       {"GET / HTTP/1.1\r\nHost: t\r\nX-A: 1\r\n\t2\r\n\r\n"},
       400,
       "folded header line"},
      // The parser would take the body as chunked and answer the request behind it.
      {"folded Transfer-Encoding",
       {"POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding:\r\n chunked\r\n\r\n0\r\n\r\n" + Get},
       400,
       "folded header line"},
      {"folded Content-Length",
       {"POST / HTTP/1.1\r\nHost: t\r\nContent-Length:\r\n 5\r\n\r\nhello"},
       400,
       "folded header line"},
      {"fold arriving apart",
       {"GET / HTTP/1.1\r\nHost: t\r\nX-A: 1\r\n", " 2\r\n\r\n"},
       400,
       "folded header line"},
      {"white space before the first field",
       {"GET / HTTP/1.1\r\n Host: t\r\n\r\n"},
       400,
       "folded header line"},
      {"Host list",
       {"GET / HTTP/1.1\r\nHost: 127.0.0.1:80, other.example.com\r\n\r\n"},
       400,
       "Host is a list"},
      {"Host with a path",
       {"GET / HTTP/1.1\r\nHost: 127.0.0.1:80/path\r\n\r\n"},
       400,
       "Host holds a path"},
      {"Host with userinfo",
       {"GET / HTTP/1.1\r\nHost: user:pw@127.0.0.1\r\n\r\n"},
       400,
       "Host holds userinfo"},
      {"Host with a space",
       {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n"},
       400,
       "Host is not a host name with an optional port"},
      {"Host with a port that is not a number",
       {"GET / HTTP/1.1\r\nHost: a:8x\r\n\r\n"},
       400,
       "Host is not a host name with an optional port"},
      {"GET *", {"GET * HTTP/1.1\r\nHost: t\r\n\r\n"}, 400, "target * with method GET"},
      {"POST *",
       {"POST * HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n"},
       400,
       "target * with method POST"},
      // "*" is checked before the method: a method not served with it is 400 too...
      {"DELETE *", {"DELETE * HTTP/1.1\r\nHost: t\r\n\r\n"}, 400, "target * with method DELETE"},
      // ...but OPTIONS may ask for "*", and is not served.
      {"OPTIONS *", {"OPTIONS * HTTP/1.1\r\nHost: t\r\n\r\n"}, 405, "method OPTIONS not allowed"},
      {"HTTP/2.0", {"GET / HTTP/2.0\r\nHost: t\r\n\r\n"}, 505, "HTTP/2.0 not supported"},
      {"HTTP/3.1", {"GET / HTTP/3.1\r\nHost: t\r\n\r\n"}, 505, "HTTP/3.1 not supported"},
      {"HTTP/2.0 before its line end", {"GET / HTTP/2.0"}, 505, "HTTP/2.0 not supported"},
      // Each of these waited for the request timeout before.
      {"last chunk ending in a bare LF",
       {Chunked_Head + "5\r\nhello\r\n0\r\n\n"},
       400,
       "the chunked body's last line ends in a bare LF"},
      {"last chunk alone ending in a bare LF",
       {Chunked_Head + "0\r\n\n"},
       400,
       "the chunked body's last line ends in a bare LF"},
      {"chunk line ending in a bare LF",
       {Chunked_Head + "5\nhello\r\n0\r\n\r\n"},
       400,
       "chunk line ends in a bare LF"},
      {"trailer line ending in a bare LF",
       {Chunked_Head + "0\r\nX-T: 1\n"},
       400,
       "trailer line ends in a bare LF"},
      // Read whole by the parser, which would join the lines.
      {"folded trailer line",
       {Chunked_Head + "0\r\nX-T: 1\r\n 2\r\n\r\n"},
       400,
       "folded trailer line"},
      {"last chunk ending in a bare LF, a request behind it",
       {Chunked_Head + "0\r\n\n" + Get},
       400,
       "the chunked body's last line ends in a bare LF"},
  };
  StartServer();
  for (std::size_t i = 0; i < std::size(Cases); ++i) {
    auto const& C = Cases[i];
    SCOPED_TRACE(C.name);
    // A fresh connection for each row, since the server closes the old one after refusing.
    TLoopbackClient Client(Port());
    for (const std::string& Part : C.parts) Client.Send(Part);
    auto const Reply = Client.ReadReply();
    EXPECT_EQ(Reply.result_int(), C.status);
    // The close is checked twice, as announced in the reply and as done on the socket, so that
    // bytes left behind the fault are not taken for a next request.
    EXPECT_EQ(Reply[bhttp::field::connection], "close");
    EXPECT_TRUE(Client.ClosedWithin(3s));
    // The client can have its reply before the rejection is recorded, so the list is polled. The
    // assertion ends the test here on a timeout, as the next line would otherwise index past the
    // end.
    ASSERT_TRUE(portico::test::WaitUntil([&] { return Rejections().size() > i; }));
    const TRejection R = Rejections()[i];
    EXPECT_EQ(R.Status, C.status);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(R.Reason.rfind(C.reason, 0), 0u) << R.Reason;
  }
  // The text after << is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(Requests().empty()) << CommandText(Requests().front());
}

// Rows share one server and its request list, so each row looks only at what was added since the
// row before. HTTP/1.2 and HTTP/1.9 reach the application as HTTP/1.1. The 4-byte chunk holding a
// CR LF and a space looks like a fold and must pass, as it is data and not head.
TEST_F(ServerTest, HeadCornersThatMayBeTakenAreAnswered) {
  struct {
    const char* name;
    std::vector<std::string> parts;  // sent one after the other
    // Also sets how many replies are read, one for each line.
    std::vector<std::string> lines;  // the request lines the application gets
  } const Cases[] = {
      {"a stray CR LF after a body",
       {"POST /a HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc\r\n" + Get},
       {"POST /a HTTP/1.1", "GET /next HTTP/1.1"}},
      {"a bare LF before the request line", {"\n" + Get}, {"GET /next HTTP/1.1"}},
      {"an empty line before each request",
       {"\r\n" + Get + "\r\n" + Get},
       {"GET /next HTTP/1.1", "GET /next HTTP/1.1"}},
      // The connection waits as an idle one between the empty line and the request.
      {"an empty line arriving alone", {"\r\n", Get}, {"GET /next HTTP/1.1"}},
      {"a stray CR LF after a chunked body",
       {Chunked_Head + "3\r\nabc\r\n0\r\n\r\n\r\n" + Get},
       {"POST /c HTTP/1.1", "GET /next HTTP/1.1"}},
      {"HTTP/1.2 taken as 1.1", {"GET /v HTTP/1.2\r\nHost: t\r\n\r\n"}, {"GET /v HTTP/1.1"}},
      {"HTTP/1.9 arriving apart", {"GET /v HTTP/1.9", "\r\nHost: t\r\n\r\n"}, {"GET /v HTTP/1.1"}},
      {"no Host", {"GET /h HTTP/1.1\r\n\r\n"}, {"GET /h HTTP/1.1"}},
      {"empty Host", {"GET /h HTTP/1.1\r\nHost:\r\n\r\n"}, {"GET /h HTTP/1.1"}},
      {"IPv6 Host with a port",
       {"GET /h HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n"},
       {"GET /h HTTP/1.1"}},
      {"Host with an empty port",
       {"GET /h HTTP/1.1\r\nHost: dev-7.local:\r\n\r\n"},
       {"GET /h HTTP/1.1"}},
      {"spaces in a value, not at a line's start",
       {"GET /s HTTP/1.1\r\nHost: t\r\nX-A: 1 2\r\n\r\n"},
       {"GET /s HTTP/1.1"}},
      {"a trailer", {Chunked_Head + "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n"}, {"POST /c HTTP/1.1"}},
      // The last chunk's trailer is measured from its own line, not from the buffer's start.
      {"a chunk over 8 KiB and the last chunk in one write",
       {Chunked_Head + "2800\r\n" + std::string(0x2800, 'x') + "\r\n0\r\n\r\n"},
       {"POST /c HTTP/1.1"}},
      {"a body with a CR LF and a space",
       {Chunked_Head + "4\r\n\r\n \n\r\n0\r\n\r\n"},
       {"POST /c HTTP/1.1"}},
  };
  StartServer();
  std::size_t Seen = 0;
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.name);
    TLoopbackClient Client(Port());
    // Sent apart, the parts most often arrive apart (not always: either way is served).
    for (const std::string& Part : C.parts) Client.Send(Part);
    for (std::size_t k = 0; k < C.lines.size(); ++k)
      EXPECT_EQ(Client.ReadReply().result_int(), 200u);
    // Once all replies are in, the application has handled the row's requests, so the list is read
    // without polling.
    const std::vector<TDeviceRequest> Got = Requests();
    // An exact count also catches a request too many, such as body bytes read as one, and keeps
    // the indexes below in range.
    ASSERT_EQ(Got.size(), Seen + C.lines.size());
    for (std::size_t k = 0; k < C.lines.size(); ++k)
      EXPECT_EQ(CommandText(Got[Seen + k]), C.lines[k]);
    Seen = Got.size();
    EXPECT_FALSE(Client.ClosedWithin(0ms));  // kept alive
  }
  EXPECT_TRUE(Rejections().empty()) << Rejections().front().Reason;
}

// The search stops at the empty line that ends the head, be it CR LF or a bare LF. A line break at
// the end of the data is no fold yet, since the character that decides it is still to come.
TEST(RequestHeadChecks, AFoldIsLookedForInTheHeadOnly) {
  struct {
    const char* name;
    std::string data;
    // True when the data starts with the request line, whose own first character is then passed
    // over. So a blank before GET counts as a fold with false and not with true.
    bool from_request_line;
    bool folded;
  } const Cases[] = {
      {"folded", "GET / HTTP/1.1\r\nA: 1\r\n 2\r\n\r\n", true, true},
      {"the request line itself", " GET / HTTP/1.1\r\n", false, true},
      {"request line not looked at", " GET / HTTP/1.1\r\n\r\n", true, false},
      {"a space in the body", "A: 1\r\n\r\n 2\r\n", false, false},
      {"a space after a bare LF empty line", "A: 1\r\n\n 2", false, false},
      {"the next line not there yet", "A: 1\r\n", false, false},
      {"a line not whole", "A: 1\r\nB", false, false},
  };
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.name);
    EXPECT_EQ(holds_folded_line(C.data, C.from_request_line), C.folded);
  }
}

// Only one digit, a dot and one digit after "HTTP/" on a first line of three parts count as a
// version. HTTP/2, HTTP/1.23, lower-case http and a line with an extra space are neither refused
// nor changed.
TEST(RequestHeadChecks, OnlyAVersionThatIsOneIsReadAsOne) {
  struct {
    const char* data;
    unsigned refused;         // the status, 0 when not refused
    // Index of the minor digit in the data, given when the version is 1.2 or later within HTTP/1:
    // in "GET / HTTP/1.2" the 2 is at 13, and one more path character moves the digit to 14.
    std::ptrdiff_t minor_at;  // -1 when left as it is
  } const Cases[] = {
      {"GET / HTTP/1.1\r\n", 0, -1},   {"GET / HTTP/1.0\r\n", 0, -1},
      {"GET / HTTP/1.2\r\n", 0, 13},   {"GET /a HTTP/1.9", 0, 14},
      {"GET / HTTP/1.23\r\n", 0, -1},  {"GET / HTTP/2.0\r\n", 505, -1},
      {"PRI * HTTP/2.0\r\n", 505, -1}, {"GET / HTTP/9.9", 505, -1},
      {"GET / HTTP/2\r\n", 0, -1},     {"GET / HTTP/0.9\r\n", 0, -1},
      {"GET / HTTP/2.", 0, -1},        {"GET /a b HTTP/2.0\r\n", 0, -1},
      {"GET / http/2.0\r\n", 0, -1},   {"GET\r\n / HTTP/2.0\r\n", 0, -1},
  };
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.data);
    const auto V = check_request_line_version(C.data);
    EXPECT_EQ(V.refusal ? V.refusal->status : 0u, C.refused);
    // The cast gives both branches a signed type, so that -1 stays -1.
    EXPECT_EQ(V.minor_at ? static_cast<std::ptrdiff_t>(*V.minor_at) : -1, C.minor_at);
  }
}

// A colon starts the port unless brackets enclose it, so a:b:c fails and [::1] passes. A percent
// escape must be whole: %41b passes and %4 fails. Raw bytes beyond ASCII fail, while the xn-- form
// is plain ASCII and passes.
TEST(RequestHeadChecks, AHostIsAHostWithAnOptionalPort) {
  struct {
    const char* host;
    bool fine;
  } const Cases[] = {
      {"", true},
      {"192.168.1.10", true},
      {"192.168.1.10:8080", true},
      {"dev_7.example-site.local", true},
      {"xn--caf-dma.example", true},
      {"%41b", true},
      {"[::1]", true},
      {"[fe80::1%25eth0]:80", true},
      {"a,b", false},
      {"a/b", false},
      {"a?b", false},
      {"a#b", false},
      {"a\\b", false},
      {"u@a", false},
      {"a:b:c", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[]", false},
      {"a\tb", false},
      {"caf\xc3\xa9", false},
      {"%4", false},
  };
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.host);
    // check_host_value gives a value only when it finds a fault, hence the negation.
    EXPECT_EQ(!check_host_value(C.host).has_value(), C.fine);
  }
}

// The data starts at a chunk line or at the CR LF that closes the chunk before. Behind a size
// above 0 lies chunk data, which is not searched. Behind a size of 0, written 0 or 000, lie the
// trailer lines, which are searched for bare LFs and folds. Data that stops early is no fault, as
// the rest may still come.
TEST(RequestHeadChecks, ABareLfInAChunkLineOrTrailerIsFound) {
  struct {
    const char* name;
    std::string data;
    bool fault;
  } const Cases[] = {
      {"last chunk, bare LF", "0\r\n\n", true},
      {"after a chunk's data", "\r\n0\r\n\n", true},
      {"last chunk with an extension", "000;x=1\r\n\n", true},
      {"chunk line", "5\nhello", true},
      {"last chunk, not whole yet", "0\r\n", false},
      {"last chunk, CR of the end", "0\r\n\r", false},
      {"a chunk line not whole yet", "5;a=", false},
      {"a non-last chunk's data is not looked at", "5\r\n\n\n\n\n\n", false},
      {"trailer", "0\r\nA: 1\r\n\r\n", false},
      {"trailer with a bare LF", "0\r\nA: 1\n", true},
      {"folded trailer", "0\r\nA: 1\r\n 2\r\n", true},
  };
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.name);
    EXPECT_EQ(chunk_lines_fault(C.data).has_value(), C.fault);
  }
}

}  // namespace
}  // namespace portico::http::test
