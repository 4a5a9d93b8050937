// Who may do what on the page, over loopback: a request that changes something needs the
// page's token, a page bound to an address that is not loopback needs it for every read
// of the API and the live tail too, and its own files never; a refusal is 401 with the
// reason and the scheme, said in the log at most once per interval. Also the routes a
// later change adds (here test routes that echo what they were given): their methods,
// their {id}, their JSON bodies and the limits on them.
#include "web/web_routes.h"
#include "web_fixture.h"

#include <boost/beast/http/field.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace portico::web::test {
namespace {

namespace bhttp = boost::beast::http;
using nlohmann::json;

constexpr std::string_view Token = "00112233445566778899aabbccddeeff";
constexpr std::string_view Token_Reason =
    "this needs the page's token: Authorization: Bearer TOKEN (see the token file named at "
    "start)";

std::string Bearer(std::string_view Value = Token) {
  return "Authorization: Bearer " + std::string(Value) + "\r\n";
}

// What a route was given, as its answer.
TWebResponse Echo(const TApiCall& Call, std::string_view Route) {
  return JsonResponse(json{{"route", Route},
                           {"id", Call.Id},
                           {"query", Call.Query},
                           {"body", Call.Body},
                           {"peer", Call.Request.Peer_Address}}
                          .dump());
}

class PageTokenTest : public WebTest {
 protected:
  // The options with the token, the test routes and the notices kept.
  TWebOptions Options() {
    TWebOptions Options = TestOptions();
    Options.Token = std::string(Token);
    Options.Api_Routes = {
        {"POST", "/api/test/{id}/echo", [](const TApiCall& C) { return Echo(C, "post"); }},
        {"GET", "/api/test/{id}", [](const TApiCall& C) { return Echo(C, "get"); }},
        {"DELETE", "/api/test/{id}", [](const TApiCall& C) { return Echo(C, "delete"); }},
        {"POST", "/api/test/{id}/fail",
         [](const TApiCall&) -> TWebResponse {
           throw std::runtime_error("the test route failed");
         }},
    };
    Options.Report_Notice = [this](const std::string& What) {
      const std::lock_guard<std::mutex> Lock(FMutex);
      FNotices.push_back(What);
    };
    Options.Report_Failure = [this](const std::string& What) {
      const std::lock_guard<std::mutex> Lock(FMutex);
      FFailures.push_back(What);
    };
    return Options;
  }
  std::vector<std::string> Notices() {
    const std::lock_guard<std::mutex> Lock(FMutex);
    return FNotices;
  }
  std::vector<std::string> Failures() {
    const std::lock_guard<std::mutex> Lock(FMutex);
    return FFailures;
  }
  // Sends Bytes ("{}" standing for the Host) on a connection of its own; the reply.
  TReplyMessage Raw(std::string Bytes, bool Head = false) {
    if (const auto Host_At = Bytes.find("{}"); Host_At != std::string::npos)
      Bytes.replace(Host_At, 2, Host());
    TLoopbackClient Client(Port());
    Client.Send(Bytes);
    return Client.ReadReply(Head);
  }
  // A POST of Body with the token, as JSON.
  TReplyMessage Post(std::string_view Target, std::string_view Body,
                     std::string_view Type = "application/json") {
    return Raw("POST " + std::string(Target) + " HTTP/1.1\r\nHost: {}\r\n" + Bearer() +
               "Content-Type: " + std::string(Type) + "\r\nContent-Length: " +
               std::to_string(Body.size()) + "\r\n\r\n" + std::string(Body));
  }

 private:
  std::mutex FMutex;
  std::vector<std::string> FNotices;
  std::vector<std::string> FFailures;
};

TEST_F(PageTokenTest, ALoopbackPageWantsTheTokenForChangesOnly) {
  StartServer(Options());
  struct {
    const char* name;
    const char* method;
    const char* target;
    std::string headers;
    unsigned status;
  } const cases[] = {
      {"a read of the records", "GET", "/api/counters", "", 200},
      {"a read of a route", "GET", "/api/test/7", "", 200},
      {"HEAD of a route", "HEAD", "/api/test/7", "", 200},
      {"the page", "GET", "/", "", 200},
      {"a delete without the token", "DELETE", "/api/test/7", "", 401},
      {"a delete with a wrong token", "DELETE", "/api/test/7",
       Bearer("00112233445566778899aabbccddeefe"), 401},
      {"a delete with a short token", "DELETE", "/api/test/7", Bearer(Token.substr(1)), 401},
      {"a delete with another scheme", "DELETE", "/api/test/7",
       "Authorization: Basic " + std::string(Token) + "\r\n", 401},
      {"a delete with two Authorization fields", "DELETE", "/api/test/7", Bearer() + Bearer(), 401},
      {"a delete with the token", "DELETE", "/api/test/7", Bearer(), 200},
      {"a post without the token", "POST", "/api/test/7/echo", "", 401},
      {"a post with the token", "POST", "/api/test/7/echo", Bearer(), 200},
      {"a post nowhere without the token", "POST", "/api/nothing", "", 401},
      {"a post nowhere with the token", "POST", "/api/nothing", Bearer(), 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto Reply = Request(c.method, c.target, {}, c.headers);
    EXPECT_EQ(Reply.result_int(), c.status);
    if (c.status == 401) {
      EXPECT_EQ(Reply[bhttp::field::www_authenticate], "Bearer");
      EXPECT_EQ(Reply[bhttp::field::content_type], Json_Type);
      EXPECT_EQ(json::parse(Reply.body()), (json{{"error", Token_Reason}}));
    } else {
      EXPECT_EQ(Reply.count(bhttp::field::www_authenticate), 0u);
    }
  }
}

TEST_F(PageTokenTest, APageOnEveryAddressWantsTheTokenForEveryReadButItsOwnFiles) {
  StartServer(Options(), TWebAddress{"0.0.0.0", 0});
  EXPECT_FALSE(Server().Loopback());
  struct {
    const char* target;
    bool with_token;
    unsigned status;
  } const cases[] = {
      {"/api/counters", false, 401},  {"/api/counters", true, 200},
      {"/api/records", false, 401},   {"/api/records", true, 200},
      {"/api/records/1", false, 401}, {"/api/test/7", false, 401},
      {"/api/test/7", true, 200},     {"/api/nothing", false, 401},
      {"/api/nothing", true, 404},    {"/", false, 200},
      {"/app.js", false, 200},        {"/style.css", false, 200},
      {"/favicon.svg", false, 200},   {"/nothing", false, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.with_token ? " with the token" : ""));
    for (const char* Method : {"GET", "HEAD"}) {
      SCOPED_TRACE(Method);
      TLoopbackClient Client(Port());
      Client.Send(std::string(Method) + " " + c.target + " HTTP/1.1\r\nHost: " + Host() + "\r\n" +
                  (c.with_token ? Bearer() : std::string()) + "\r\n");
      const auto Reply = Client.ReadReply(std::string_view(Method) == "HEAD");
      EXPECT_EQ(Reply.result_int(), c.status);
    }
  }
}

TEST_F(PageTokenTest, ThePagesLiveTailOnEveryAddressWantsTheToken) {
  StartServer(Options(), TWebAddress{"0.0.0.0", 0});
  {
    TLoopbackClient Client(Port());
    Client.Send("GET /events HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
    const auto Reply = Client.ReadReply();
    EXPECT_EQ(Reply.result_int(), 401);
    EXPECT_EQ(Reply[bhttp::field::www_authenticate], "Bearer");
  }
  TLoopbackClient Client(Port());
  Client.Send("GET /events HTTP/1.1\r\nHost: " + Host() + "\r\n" + Bearer() + "\r\n");
  const std::string Head = Client.ReadUntil("\r\n\r\n");
  EXPECT_EQ(Head.rfind("HTTP/1.1 200 ", 0), 0u) << Head;
  EXPECT_NE(Client.ReadUntil("event: counters\n").find("event: counters"), std::string::npos);
}

TEST_F(PageTokenTest, AServerWithoutATokenTakesNoChange) {
  TWebOptions Without = Options();
  Without.Token.clear();
  StartServer(std::move(Without));
  for (const std::string& Headers :
       {std::string(), std::string("Authorization: Bearer \r\n"), Bearer()}) {
    SCOPED_TRACE(Headers);
    EXPECT_EQ(Request("DELETE", "/api/test/7", {}, Headers).result_int(), 401);
  }
}

TEST_F(PageTokenTest, ARefusalIsSaidOncePerIntervalWithThePeerAndNeverTheToken) {
  struct {
    const char* name;
    std::chrono::milliseconds interval;
    std::size_t notices;
  } const cases[] = {
      {"once an hour", std::chrono::hours(1), 1},
      {"every time", std::chrono::milliseconds(0), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TWebOptions With = Options();
    With.Token_Report_Interval = c.interval;
    StartServer(std::move(With));
    const std::size_t Before = Notices().size();
    EXPECT_EQ(Request("DELETE", "/api/test/7").result_int(), 401);
    EXPECT_EQ(Request("DELETE", "/api/test/7", {}, Bearer(std::string(32, '0'))).result_int(), 401);
    EXPECT_EQ(Request("POST", "/api/test/7/echo").result_int(), 401);
    // A request with the token is not said.
    EXPECT_EQ(Request("DELETE", "/api/test/7", {}, Bearer()).result_int(), 200);
    const std::vector<std::string> Said = Notices();
    ASSERT_EQ(Said.size() - Before, c.notices);
    EXPECT_NE(Said[Before].find("a request without the page's token from 127.0.0.1"),
              std::string::npos)
        << Said[Before];
    if (c.notices > 1) {
      EXPECT_NE(Said[Before + 1].find("with a wrong token from 127.0.0.1"), std::string::npos)
          << Said[Before + 1];
    }
    for (const std::string& Line : Said) EXPECT_EQ(Line.find(Token), std::string::npos) << Line;
  }
}

TEST_F(PageTokenTest, AMethodAPathIsNotServedWithIs405ListingThoseItIs) {
  StartServer(Options());
  struct {
    const char* method;
    const char* target;
    const char* allow;
  } const cases[] = {
      {"PUT", "/api/test/7", "GET, HEAD, DELETE"}, {"POST", "/api/test/7", "GET, HEAD, DELETE"},
      {"GET", "/api/test/7/echo", "POST"},         {"DELETE", "/api/test/7/echo", "POST"},
      {"POST", "/api/records", "GET, HEAD"},       {"DELETE", "/", "GET, HEAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    // With the token or without, the method is what is wrong.
    for (const std::string& Headers : {std::string(), Bearer()}) {
      const auto Reply = Request(c.method, c.target, {}, Headers);
      EXPECT_EQ(Reply.result_int(), 405);
      EXPECT_EQ(Reply[bhttp::field::allow], c.allow);
    }
  }
}

TEST_F(PageTokenTest, ARouteIsGivenItsIdQueryBodyAndPeer) {
  StartServer(Options());
  const auto Reply = Post("/api/test/peer%3A%3A%3A1/echo?wait=1", R"({"Command":"OPEN 1"})");
  ASSERT_EQ(Reply.result_int(), 200) << Reply.body();
  EXPECT_EQ(json::parse(Reply.body()), (json{{"route", "post"},
                                             {"id", "peer:::1"},
                                             {"query", "wait=1"},
                                             {"body", R"({"Command":"OPEN 1"})"},
                                             {"peer", "127.0.0.1"}}));
  const auto Empty = Raw("POST /api/test/7/echo HTTP/1.1\r\nHost: {}\r\n" + Bearer() + "\r\n");
  ASSERT_EQ(Empty.result_int(), 200);
  EXPECT_EQ(json::parse(Empty.body())["body"], "");
}

TEST_F(PageTokenTest, APostBodyIsJsonOfAtMostItsLimit) {
  TWebOptions Small = Options();
  Small.Max_Body_Bytes = 64;
  StartServer(std::move(Small));
  const std::string Fits = "\"" + std::string(62, 'x') + "\"";
  const std::string Over = "\"" + std::string(63, 'x') + "\"";
  struct {
    const char* name;
    std::string request;
    unsigned status;
    bool closed;
  } const cases[] = {
      {"JSON", "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}", 200, false},
      {"JSON with a charset",
       "Content-Type: Application/JSON; charset=utf-8\r\nContent-Length: 2\r\n\r\n{}", 200, false},
      {"at the limit", "Content-Type: application/json\r\nContent-Length: 64\r\n\r\n" + Fits, 200,
       false},
      {"chunked at the limit",
       "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + Fits +
           "\r\n0\r\n\r\n",
       200, false},
      {"text", "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}", 415, true},
      {"a form", "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1",
       415, true},
      {"no type", "Content-Length: 2\r\n\r\n{}", 415, true},
      {"over the limit, told", "Content-Type: application/json\r\nContent-Length: 65\r\n\r\n", 413,
       true},
      {"over the limit, chunked",
       "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n41\r\n" + Over +
           "\r\n0\r\n\r\n",
       413, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackClient Client(Port());
    Client.Send("POST /api/test/7/echo HTTP/1.1\r\nHost: " + Host() + "\r\n" + Bearer() +
                c.request);
    const auto Reply = Client.ReadReply();
    EXPECT_EQ(Reply.result_int(), c.status) << Reply.body();
    EXPECT_EQ(Reply[bhttp::field::content_type], Json_Type);
    EXPECT_EQ(Reply.keep_alive(), !c.closed);
    if (c.closed) {
      EXPECT_TRUE(Client.ClosedWithin(std::chrono::seconds(5)));
    }
  }
  EXPECT_EQ(json::parse(Post("/api/test/7/echo", Fits).body())["body"], Fits);
}

TEST_F(PageTokenTest, ABodyWithAnotherMethodIsRefusedAndTheConnectionClosed) {
  StartServer(Options());
  for (const char* Method : {"GET", "DELETE"}) {
    SCOPED_TRACE(Method);
    TLoopbackClient Client(Port());
    Client.Send(std::string(Method) + " /api/test/7 HTTP/1.1\r\nHost: " + Host() + "\r\n" +
                Bearer() + "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    const auto Reply = Client.ReadReply();
    EXPECT_EQ(Reply.result_int(), 400);
    EXPECT_TRUE(Client.ClosedWithin(std::chrono::seconds(5)));
  }
}

TEST_F(PageTokenTest, PostsOnOneConnectionAreAnsweredInTurn) {
  StartServer(Options());
  TLoopbackClient Client(Port());
  std::string Both;
  for (const char* Body : {R"({"n":1})", R"({"n":2})"})
    Both += "POST /api/test/7/echo HTTP/1.1\r\nHost: " + Host() + "\r\n" + Bearer() +
            "Content-Type: application/json\r\nContent-Length: 7\r\n\r\n" + Body;
  Client.Send(Both + "GET /api/test/8 HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
  EXPECT_EQ(json::parse(Client.ReadReply().body())["body"], R"({"n":1})");
  EXPECT_EQ(json::parse(Client.ReadReply().body())["body"], R"({"n":2})");
  EXPECT_EQ(json::parse(Client.ReadReply().body())["id"], "8");
}

TEST_F(PageTokenTest, ARouteThatThrowsIs500AndSaid) {
  StartServer(Options());
  const auto Reply = Post("/api/test/7/fail", "{}");
  EXPECT_EQ(Reply.result_int(), 500);
  EXPECT_EQ(json::parse(Reply.body()), (json{{"error", "the request could not be handled"}}));
  EXPECT_EQ(Failures(), std::vector<std::string>{"the test route failed"});
  // The page goes on.
  EXPECT_EQ(Get("/api/counters").result_int(), 200);
}

}  // namespace
}  // namespace portico::web::test
