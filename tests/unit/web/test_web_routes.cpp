// What every route of the page answers over loopback: the page's own files with their
// types, the security headers on every response, the methods served, the Host names a
// loopback page answers, and the limits on requests and connections.
#include "tests/unit/support/wait_until.h"
#include "web/host_check.h"
#include "web_fixture.h"

#include <boost/beast/http/field.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace portico::web::test {
namespace {

namespace bhttp = boost::beast::http;

// Compared as a whole string, so a change in the order or spacing of the directives fails the test
// too. The literals are joined by the compiler; the space that ends each of the first two
// separates directives.
constexpr std::string_view Csp =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A new fixture, and so a new book, is made for each test. The one record added here is the one
// the tests fetch as /api/records/1, while /api/records/2 must be a 404.
class WebRoutesTest : public WebTest {
 protected:
  void SetUp() override {
    StartServer();
    Add(CardRead());
  }
};

// The rows mix successes with refusals (400, 404, 405), since error replies need the headers as
// much as pages do. The cache column splits them: the page's own files may be stored but must be
// revalidated ("no-cache"), while records, counters and errors must not be stored at all.
TEST_F(WebRoutesTest, EveryResponseCarriesTheSecurityHeaders) {
  struct {
    const char* method;
    const char* target;
    unsigned status;
    const char* cache;
  } const cases[] = {
      {"GET", "/", 200, "no-cache"},
      {"GET", "/app.js", 200, "no-cache"},
      {"GET", "/style.css", 200, "no-cache"},
      {"HEAD", "/", 200, "no-cache"},
      {"GET", "/api/records", 200, "no-store"},
      {"GET", "/api/records?limit=x", 400, "no-store"},
      {"GET", "/api/records/1", 200, "no-store"},
      {"GET", "/api/records/2", 404, "no-store"},
      {"GET", "/api/counters", 200, "no-store"},
      {"HEAD", "/api/counters", 200, "no-store"},
      {"GET", "/index.html", 404, "no-store"},
      {"GET", "/../etc/passwd", 404, "no-store"},
      {"POST", "/api/records", 405, "no-store"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const auto Reply = Request(c.method, c.target);
    EXPECT_EQ(Reply.result_int(), c.status);
    EXPECT_EQ(Reply["Content-Security-Policy"], Csp);
    EXPECT_EQ(Reply["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(Reply["Referrer-Policy"], "no-referrer");
    EXPECT_EQ(Reply["X-Frame-Options"], "DENY");
    EXPECT_EQ(Reply[bhttp::field::cache_control], c.cache);
  }
}

TEST_F(WebRoutesTest, ThePageIsServedFromTheProgramWithItsTypes) {
  struct {
    const char* target;
    const char* type;
    const char* starts;
  } const cases[] = {
      {"/", "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"/app.js", "text/javascript; charset=utf-8", "// "},
      {"/style.css", "text/css; charset=utf-8", "/* "},
      {"/favicon.svg", "image/svg+xml", "<svg "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto Reply = Get(c.target);
    EXPECT_EQ(Reply.result_int(), 200);
    EXPECT_EQ(Reply[bhttp::field::content_type], c.type);
    // rfind with position 0 can match at the very start and nowhere else, so this is a starts-with
    // test.
    EXPECT_EQ(Reply.body().rfind(c.starts, 0), 0u);
    const auto Head = Request("HEAD", c.target);
    // A HEAD reply must state the length that GET's body has, yet send no body.
    EXPECT_EQ(Head[bhttp::field::content_length], std::to_string(Reply.body().size()));
    EXPECT_TRUE(Head.body().empty());
  }
}

// The policy allows no inline script and no markup made from data; what would break under
// it, or open a way for a device's text into the page, must not be in the page's files.
TEST_F(WebRoutesTest, ThePageHasNoInlineScriptAndMakesNoMarkupFromData) {
  const std::string Html = Get("/").body();
  EXPECT_NE(Html.find("<script src=\"/app.js\" defer></script>"), std::string::npos);
  EXPECT_EQ(Html.find("<script>"), std::string::npos);
  EXPECT_EQ(Html.find(" style="), std::string::npos);
  EXPECT_EQ(Html.find(" onclick="), std::string::npos);
  // With no absolute URL in the markup, the page names nothing to load from another origin by its
  // full address.
  EXPECT_EQ(Html.find("http://"), std::string::npos);
  EXPECT_EQ(Html.find("https://"), std::string::npos);
  const std::string Script = Get("/app.js").body();
  // Besides calls that turn strings into markup or code, the list has the setting of a style
  // attribute, which style-src 'self' blocks as inline style.
  for (const char* Sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write",
                           "eval(", "new Function", "setAttribute('style'"})
    EXPECT_EQ(Script.find(Sink), std::string::npos) << Sink;
}

// The target is one that GET answers with 200, so the 405 comes from the method alone. "BREW" is
// no standard method and must be refused in the same way, not as a malformed request.
TEST_F(WebRoutesTest, OnlyGetAndHeadAreServed) {
  for (const char* Method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "BREW"}) {
    SCOPED_TRACE(Method);
    const auto Reply = Request(Method, "/api/records");
    EXPECT_EQ(Reply.result_int(), 405);
    EXPECT_EQ(Reply[bhttp::field::allow], "GET, HEAD");
  }
}

// POST gets 405 for its method, body or not; a GET with a body gets 400, whether the body has a
// stated length or is chunked. Were the connection kept with the body unread, "hello" would be
// taken for the start of the next request.
TEST_F(WebRoutesTest, ARequestWithABodyIsAnsweredAndTheConnectionClosed) {
  struct {
    const char* request;
    unsigned status;
  } const cases[] = {
      {"POST /api/records HTTP/1.1\r\nHost: {}\r\nContent-Length: 5\r\n\r\nhello", 405},
      {"GET /api/records HTTP/1.1\r\nHost: {}\r\nContent-Length: 5\r\n\r\nhello", 400},
      {"GET / HTTP/1.1\r\nHost: {}\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    std::string Bytes = c.request;
    // The port is not known until the server runs, so the Host is put in here. Each request needs
    // its "{}": without one, find gives npos and replace throws.
    Bytes.replace(Bytes.find("{}"), 2, Host());
    TLoopbackClient Client(Port());
    Client.Send(Bytes);
    const auto Reply = Client.ReadReply();
    EXPECT_EQ(Reply.result_int(), c.status);
    // Two separate checks: the reply announces the close, and the socket is then really closed.
    EXPECT_FALSE(Reply.keep_alive());
    EXPECT_TRUE(Client.ClosedWithin(std::chrono::seconds(5)));
  }
}

// Names match whatever their case, but as a whole: "127.0.0.1.attacker.example" begins with an
// allowed name and still gets 421. The port counts as well, so the row with a wrong port uses 1,
// or 2 should the page itself be on 1.
TEST_F(WebRoutesTest, ALoopbackPageAnswersOnlyItsLoopbackNames) {
  const std::string P = std::to_string(Port());
  struct {
    std::string host;
    unsigned status;
  } const cases[] = {
      {"127.0.0.1:" + P, 200},
      {"localhost:" + P, 200},
      {"LocalHost:" + P, 200},
      {"[::1]:" + P, 200},
      {"attacker.example:" + P, 421},
      {"127.0.0.1.attacker.example:" + P, 421},
      {"localhost:" + std::to_string(Port() == 1 ? 2 : 1), 421},
      {"127.0.0.1", 421},  // the page is not on port 80
      {"", 421},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    TLoopbackClient Client(Port());
    // An empty host leaves the field out altogether, so that row tests a request without Host, not
    // one with an empty value.
    Client.Send("GET /api/counters HTTP/1.1\r\n" +
                (c.host.empty() ? std::string() : "Host: " + c.host + "\r\n") + "\r\n");
    const auto Reply = Client.ReadReply();
    EXPECT_EQ(Reply.result_int(), c.status);
    if (c.status == 421) {
      EXPECT_EQ(Reply.body().find("answered"), std::string::npos);
    }
  }
}

// Both orders are tried, so neither taking the first field nor taking the last would pass. Two
// equal and valid fields are refused as well: the count decides, not the values.
TEST_F(WebRoutesTest, TwoHostFieldsAre400AndClosedWhicheverComesFirst) {
  const std::string Own = Host();
  for (const auto& [First, Second] :
       {std::pair{Own, std::string("evil.example")}, std::pair{std::string("evil.example"), Own},
        std::pair{Own, Own}}) {
    SCOPED_TRACE(First + " then " + Second);
    TLoopbackClient Client(Port());
    Client.Send("GET /api/counters HTTP/1.1\r\nHost: " + First + "\r\nHost: " + Second +
                "\r\n\r\n");
    const auto Reply = Client.ReadReply();
    EXPECT_EQ(Reply.result_int(), 400);
    EXPECT_NE(Reply.body().find("one Host field"), std::string::npos) << Reply.body();
    EXPECT_TRUE(Client.ClosedWithin(std::chrono::seconds(5)));
  }
}

// A site the operator visits can make the browser ask the page blindly (an image tag, a
// form): the browser says so in Sec-Fetch-Site, and the records are then refused before
// any query runs. curl and scripts send no such field.
TEST_F(WebRoutesTest, TheRecordsAreRefusedToRequestsFromOtherSites) {
  struct {
    const char* target;
    const char* fetch_site;  // null: no field
    unsigned status;
  } const cases[] = {
      {"/api/records?text=aaaaaaaab", "cross-site", 403},
      {"/api/records/1", "cross-site", 403},
      {"/api/counters", "cross-site", 403},
      {"/api/counters", "same-site", 403},  // another port of the same host
      {"/api/counters", "Cross-Site", 403},
      {"/api/counters", "", 403},
      {"/api/nothing", "cross-site", 403},
      {"/events", "cross-site", 403},
      {"/api/records", "same-origin", 200},
      {"/api/records/1", "same-origin", 200},
      {"/api/counters", "none", 200},  // typed into the address bar
      {"/api/counters", nullptr, 200},
      {"/", "cross-site", 200},  // a link to the page from elsewhere opens it
      {"/app.js", "cross-site", 200},
  };
  for (const auto& c : cases) {
    // fetch_site may be null, and a std::string must not be built from a null pointer.
    SCOPED_TRACE(std::string(c.target) + " " + (c.fetch_site ? c.fetch_site : "(none)"));
    const std::string More =
        c.fetch_site ? "Sec-Fetch-Site: " + std::string(c.fetch_site) + "\r\n" : std::string();
    TLoopbackClient Client(Port());
    Client.Send("GET " + std::string(c.target) + " HTTP/1.1\r\nHost: " + Host() + "\r\n" + More +
                "\r\n");
    const auto Reply = Client.ReadReply();
    EXPECT_EQ(Reply.result_int(), c.status);
    if (c.status == 403) {
      // Compares five-character prefixes: a target starting "/api/" must get an "application/..."
      // type, while "/events", whose prefix is "/even", gets a "text/..." one.
      EXPECT_EQ(Reply[bhttp::field::content_type].substr(0, 5),
                std::string_view(c.target).substr(0, 5) == "/api/" ? "appli" : "text/");
      // This test opens no viewer of its own, so a count above 0 would mean that a refused /events
      // had been let in.
      EXPECT_EQ(Server().Viewers(), 0u);
    }
  }
}

TEST_F(WebRoutesTest, TwoSecFetchSiteFieldsAreTakenTogether) {
  // The empty third argument keeps the page's own Host. The permitted value is sent first, so a
  // check that read just the first field would answer 200.
  const auto Reply = Request("GET", "/api/counters", {},
                             "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n");
  EXPECT_EQ(Reply.result_int(), 403);
}

TEST(AllowedHosts, OnlyALoopbackAddressNarrowsTheHostsAnswered) {
  struct {
    const char* address;
    std::uint16_t port;
    std::vector<std::string> hosts;
  } const cases[] = {
      {"127.0.0.1", 8080, {"127.0.0.1:8080", "localhost:8080", "[::1]:8080"}},
      {"::1", 8080, {"127.0.0.1:8080", "localhost:8080", "[::1]:8080"}},
      {"127.0.0.2", 81, {"127.0.0.1:81", "localhost:81", "[::1]:81", "127.0.0.2:81"}},
      {"127.0.0.1",
       80,
       {"127.0.0.1:80", "127.0.0.1", "localhost:80", "localhost", "[::1]:80", "[::1]"}},
      {"0.0.0.0", 8080, {}},
      {"::", 8080, {}},
      {"192.168.1.20", 8080, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Comparing vectors compares their order too, so AllowedHosts must keep the order written in
    // the rows.
    EXPECT_EQ(AllowedHosts(c.address, c.port), c.hosts);
  }
  // An empty list means that no Host is refused, not even an empty one.
  EXPECT_TRUE(IsAllowedHost({}, "lab-pc.example:8080"));
  EXPECT_TRUE(IsAllowedHost({}, ""));
}

TEST_F(WebRoutesTest, RequestsOnOneConnectionAreAnsweredInTurn) {
  TLoopbackClient Client(Port());
  const std::string One = "GET /api/counters HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n";
  // The second request is already sent when the first is answered, so the server must keep those
  // bytes and not drop them with the first request.
  Client.Send(One + One);  // pipelined
  EXPECT_EQ(Client.ReadReply().result_int(), 200);
  EXPECT_EQ(Client.ReadReply().result_int(), 200);
  // Sent after both replies, to show that the connection outlives a pipelined pair.
  Client.Send(One);
  const auto Third = Client.ReadReply();
  EXPECT_EQ(Third.result_int(), 200);
  EXPECT_TRUE(Third.keep_alive());
}

// The filler value alone is 9000 bytes, over the 8192 of 8 KiB. The refusal must carry the
// security headers although the head was too long to take in.
TEST_F(WebRoutesTest, AHeadOver8KiBIs431) {
  const auto Reply =
      Request("GET", "/api/counters", {}, "X-Filler: " + std::string(9000, 'x') + "\r\n");
  EXPECT_EQ(Reply.result_int(), 431);
  EXPECT_EQ(Reply["X-Content-Type-Options"], "nosniff");
}

TEST_F(WebRoutesTest, NotHttpIs400) {
  TLoopbackClient Client(Port());
  Client.Send("HELLO\r\n\r\n");
  EXPECT_EQ(Client.ReadReply().result_int(), 400);
}

// Starts a second server beside the fixture's, over the same Book. It is a local, so it is gone
// before the fixture destroys Book. Its Host is written by hand, since Host() gives the IPv4 name
// and the other server's port.
TEST_F(WebRoutesTest, ServesIpv6Loopback) {
  if (!http::test::HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this host";
  TWebServer Server({"::1", 0}, Book);
  EXPECT_EQ(Server.Url(), "http://[::1]:" + std::to_string(Server.Port()) + "/");
  TLoopbackClient Client(Server.Port(), "::1");
  Client.Send("GET /api/counters HTTP/1.1\r\nHost: [::1]:" + std::to_string(Server.Port()) +
              "\r\n\r\n");
  EXPECT_EQ(Client.ReadReply().result_int(), 200);
}

class ConnectionCapTest : public WebTest {};

TEST_F(ConnectionCapTest, WhenNoConnectionIsIdleANewcomerIsClosedUntilOneGoes) {
  TWebOptions Options = TestOptions();
  // Both caps are 3, so three viewers are allowed and together fill the connections.
  Options.Max_Connections = 3;
  Options.Max_Viewers = 3;
  StartServer(Options);
  // Viewers that read their stream are busy, never idle: they are not closed for anyone.
  std::vector<std::unique_ptr<TViewer>> Held;
  for (int i = 0; i < 3; ++i) {
    Held.push_back(std::make_unique<TViewer>(Port(), Host()));
    // Waiting for an event shows that the stream is running before the next connection is opened.
    Held.back()->NextNamed("counters");
  }
  TLoopbackClient Over(Port());
  EXPECT_TRUE(Over.ClosedWithin(std::chrono::seconds(5)));

  Held.pop_back();
  // The server learns of the closed viewer a little later, so the request is tried until it
  // succeeds. Until then the new connection may be closed without a reply, which makes Get throw;
  // that counts as "not yet".
  EXPECT_TRUE(portico::test::WaitUntil([&] {
    try {
      return Get("/api/counters").result_int() == 200;
    } catch (const std::exception&) {
      return false;
    }
  }));
  // Two viewers left shows that the request got the freed place and did not push out another
  // viewer.
  EXPECT_EQ(Server().Viewers(), 2u);
}

TEST_F(ConnectionCapTest, ANewcomerAtTheCapClosesTheLongestIdleConnection) {
  TWebOptions Options = TestOptions();
  Options.Max_Connections = 3;
  StartServer(Options);
  // In the order they became idle: kept alive after a reply, mid-head, silent.
  std::vector<std::unique_ptr<TLoopbackClient>> Held;
  Held.push_back(std::make_unique<TLoopbackClient>(Port()));
  Held.back()->Send("GET /api/counters HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
  EXPECT_EQ(Held.back()->ReadReply().result_int(), 200);
  Held.push_back(std::make_unique<TLoopbackClient>(Port()));
  // The head stops inside a field name, so the server is left waiting for the rest.
  Held.back()->Send("GET /api/counters HTTP/1.1\r\nHo");
  Held.push_back(std::make_unique<TLoopbackClient>(Port()));
  // Each newcomer is answered and stays (idle after its reply, the newest of all), so
  // the next one closes the next of those held.
  std::vector<std::unique_ptr<TLoopbackClient>> Newcomers;
  // With a cap of 3, the first newcomer is a fourth connection and closes Held[0]. The idle order
  // is then Held[1], Held[2], Newcomers[0], so the second closes Held[1] and the third Held[2].
  // Newcomers are kept in a vector because one that closed by itself would free a place and spoil
  // this count.
  for (std::size_t Gone = 0; Gone < Held.size(); ++Gone) {
    SCOPED_TRACE(Gone);
    Newcomers.push_back(std::make_unique<TLoopbackClient>(Port()));
    Newcomers.back()->Send("GET /api/counters HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
    EXPECT_EQ(Newcomers.back()->ReadReply().result_int(), 200);
    EXPECT_TRUE(Held[Gone]->ClosedWithin(std::chrono::seconds(5)));
  }
}

// The page's connection cap and its viewers' cap against a flood over loopback: 300
// sockets that send nothing, then 256 that each ask for the live tail and stay.
TEST_F(ConnectionCapTest, ThePageIsAnsweredWhileIdleSocketsAndWouldBeViewersAreHeld) {
  // TestOptions changes the batch interval alone, so the server's caps are those of a default
  // TWebOptions.
  StartServer();
  const TWebOptions Defaults;
  // The loops below rest on these numbers: 300 silent sockets exceed the 256 connections, and 256
  // requests for the stream exceed the 64 viewers. ASSERT stops the test if a default changes,
  // since the counts would then prove something else.
  ASSERT_EQ(Defaults.Max_Connections, 256u);
  ASSERT_EQ(Defaults.Max_Viewers, 64u);
  TRawConnections Flood;
  for (int i = 0; i < 300; ++i) Flood.Open(Port());
  TRawConnections Viewers;
  std::size_t Streams = 0;
  std::size_t Refused = 0;
  // Each status line is read before the next connection opens, so the answers are counted one by
  // one. 64 streams leave 256 - 64 = 192 refusals; any other answer is counted in neither and
  // makes a total fall short.
  for (int i = 0; i < 256; ++i) {
    const std::size_t Index = Viewers.Open(Port());
    Viewers.Send(Index, "GET /events HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
    const std::string Status = Viewers.StatusLine(Index);
    if (Status == "HTTP/1.1 200 OK") ++Streams;
    if (Status == "HTTP/1.1 503 Service Unavailable") ++Refused;
  }
  EXPECT_EQ(Streams, Defaults.Max_Viewers);
  EXPECT_EQ(Refused, 256 - Defaults.Max_Viewers);
  EXPECT_TRUE(portico::test::WaitUntil([&] { return Server().Viewers() == Defaults.Max_Viewers; }));

  // Each Get opens a new connection, so it must be let in while the sockets of both sets are still
  // held.
  for (const char* Target : {"/", "/api/counters", "/api/records"}) {
    SCOPED_TRACE(Target);
    EXPECT_EQ(Get(Target).result_int(), 200);
  }
  // The viewers that got the stream still have it.
  EXPECT_EQ(Server().Viewers(), Defaults.Max_Viewers);
}

TEST_F(ConnectionCapTest, ALiveTailRefusedForItsCapSaysSoAndTheNextViewerGetsIt) {
  TWebOptions Options = TestOptions();
  Options.Max_Viewers = 2;
  StartServer(Options);
  // Held by pointer so that it can be closed in mid-test while Second stays connected.
  auto First = std::make_unique<TViewer>(Port(), Host());
  TViewer Second(Port(), Host());
  const auto Refusal = Get("/events");
  EXPECT_EQ(Refusal.result_int(), 503);
  EXPECT_NE(Refusal.body().find("viewers"), std::string::npos) << Refusal.body();
  First.reset();
  // Without this wait the next viewer could arrive before First's place is free and be refused
  // too.
  EXPECT_TRUE(portico::test::WaitUntil([&] { return Server().Viewers() == 1; }));
  // The constructor throws unless the stream is granted, and NextNamed throws if no event comes,
  // so this one line checks both.
  EXPECT_NO_THROW(TViewer(Port(), Host()).NextNamed("counters"));
}

}  // namespace
}  // namespace portico::web::test
