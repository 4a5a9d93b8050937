// Bad input and slow peers: the component answers by itself (and closes), or closes on a
// timeout, and keeps serving everyone else.
#include "server_fixture.h"
#include "tests/unit/support/wait_until.h"

#include <gtest/gtest.h>

#include <thread>

namespace portico::http::test {
namespace {

namespace bhttp = boost::beast::http;
using namespace std::chrono_literals;

TEST_F(ServerTest, AtTheCapTheConnectionIdleLongestGoesWhicheverThreadItIsOn) {
  // Three I/O threads take the connections in turn, so the four idle ones sit in three
  // lists; each newcomer beyond the cap closes the one that has waited longest of all.
  TServerOptions Options = ShortOptions();
  Options.Threads = 3;
  Options.Max_Connections = 4;
  StartServer(Options);
  std::vector<std::unique_ptr<TLoopbackClient>> Idle;
  const auto Open = [&] {
    auto Client = std::make_unique<TLoopbackClient>(Port());
    Client->Send("GET /a HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(Client->ReadReply().result_int(), 200u);
    return Client;
  };
  for (int I = 0; I < 4; ++I) Idle.push_back(Open());
  for (std::size_t Gone = 0; Gone < 3; ++Gone) {
    SCOPED_TRACE(Gone);
    Idle.push_back(Open());
    EXPECT_TRUE(Idle[Gone]->ClosedWithin(3s));
    // The others, the newcomer among them, are served still, in the order they came.
    for (std::size_t Kept = Gone + 1; Kept < Idle.size(); ++Kept) {
      Idle[Kept]->Send("GET /b HTTP/1.1\r\nHost: t\r\n\r\n");
      EXPECT_EQ(Idle[Kept]->ReadReply().result_int(), 200u) << "connection " << Kept;
    }
  }
}

TEST_F(ServerTest, ParkedConnectionsComeFirstAmongTheLongestIdle) {
  // The first two wait long enough to be parked, the next two do not: parked or not, the
  // one that has waited longest goes first.
  TServerOptions Options = ShortOptions();
  Options.Threads = 2;
  Options.Max_Connections = 4;
  Options.Park_After = 20ms;
  StartServer(Options);
  std::vector<std::unique_ptr<TLoopbackClient>> Idle;
  const auto Open = [&] {
    auto Client = std::make_unique<TLoopbackClient>(Port());
    Client->Send("GET /a HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(Client->ReadReply().result_int(), 200u);
    return Client;
  };
  Idle.push_back(Open());
  Idle.push_back(Open());
  std::this_thread::sleep_for(200ms);  // parked by now
  Idle.push_back(Open());
  Idle.push_back(Open());
  for (std::size_t Gone = 0; Gone < 3; ++Gone) {
    SCOPED_TRACE(Gone);
    Idle.push_back(std::make_unique<TLoopbackClient>(Port()));
    EXPECT_TRUE(Idle[Gone]->ClosedWithin(3s));
  }
  Idle[3]->Send("GET /b HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Idle[3]->ReadReply().result_int(), 200u);
}

TEST_F(ServerTest, AParkedConnectionServesWhateverComesNext) {
  struct {
    const char* name;
    std::vector<std::string> sends;  // after the connection is parked, in turn
    int replies;
  } const Cases[] = {
      {"a request", {"GET /a HTTP/1.1\r\nHost: t\r\n\r\n"}, 1},
      {"a request in three parts", {"GE", "T /a HTTP/1.1\r\nHo", "st: t\r\n\r\n"}, 1},
      {"two pipelined",
       {"GET /a HTTP/1.1\r\nHost: t\r\n\r\nGET /b HTTP/1.1\r\nHost: t\r\n\r\n"},
       2},
      {"an empty line, then a request", {"\r\n", "GET /a HTTP/1.1\r\nHost: t\r\n\r\n"}, 1},
      {"a POST with a body",
       {"POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\n", "hello"},
       1},
  };
  TServerOptions Options = ShortOptions();
  Options.Park_After = 20ms;
  StartServer(Options);
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.name);
    TLoopbackClient Client(Port());
    // Parked once before the first request, and again before each part.
    for (const std::string& Part : C.sends) {
      std::this_thread::sleep_for(100ms);
      Client.Send(Part);
    }
    for (int I = 0; I < C.replies; ++I) {
      auto const Reply = Client.ReadReply();
      EXPECT_EQ(Reply.result_int(), 200u);
      EXPECT_EQ(Reply.body(), Fixed_Reply);
    }
    // And once more after the replies.
    std::this_thread::sleep_for(100ms);
    Client.Send("GET /again HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(Client.ReadReply()[bhttp::field::connection], "close");
    EXPECT_TRUE(Client.ClosedWithin(3s));
  }
  EXPECT_TRUE(Rejections().empty());
}

TEST_F(ServerTest, AParkedConnectionIsClosedByItsIdleTimeoutOrItsPeer) {
  TServerOptions Options = ShortOptions();
  Options.Park_After = 20ms;
  Options.Idle_Timeout = 300ms;
  StartServer(Options);
  TLoopbackClient Timed_Out(Port());
  Timed_Out.Send("GET /a HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Timed_Out.ReadReply().result_int(), 200u);
  EXPECT_TRUE(Timed_Out.ClosedWithin(5s));
  {
    TLoopbackClient Leaving(Port());
    std::this_thread::sleep_for(100ms);  // parked before a byte
  }
  ASSERT_TRUE(portico::test::WaitUntil([&] { return FDisconnects.load() == 2; }));
  EXPECT_EQ(FConnects.load(), 2);
  // An idle connection closing is no lost request.
  EXPECT_TRUE(Rejections().empty());
}

// A parked connection has no timer of its own: the request it begins must get one again.
TEST_F(ServerTest, ARequestBegunOnAParkedConnectionKeepsTheRequestTimeout) {
  struct {
    const char* name;
    bool answered_first;  // a request answered before it was parked
  } const Cases[] = {
      {"parked before its first byte", false},
      {"parked after a reply", true},
  };
  TServerOptions Options = ShortOptions();
  Options.Park_After = 20ms;
  Options.Request_Timeout = 200ms;
  Options.Idle_Timeout = 60s;
  StartServer(Options);
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.name);
    const std::size_t Said_Before = Rejections().size();
    TLoopbackClient Client(Port());
    if (C.answered_first) {
      Client.Send("GET /a HTTP/1.1\r\nHost: t\r\n\r\n");
      EXPECT_EQ(Client.ReadReply().result_int(), 200u);
    }
    std::this_thread::sleep_for(100ms);  // parked by now
    Client.Send("GET /b HTTP/1.1\r\nHo");
    EXPECT_TRUE(Client.ClosedWithin(10s));
    ASSERT_TRUE(portico::test::WaitUntil([&] { return Rejections().size() > Said_Before; }));
    EXPECT_EQ(Rejections().back().Reason, "request not complete within 200 ms");
  }
}

// Each row is sent on a connection of its own, since the server closes after refusing. The
// oversized bodies are one byte over the limit: 65537 as a length, and chunk size 10001, which is
// hexadecimal for 65537.
TEST_F(ServerTest, BadInputGetsItsStatusAndTheServerCarriesOn) {
  struct {
    const char* name;
    std::string request;
    unsigned status;
    const char* reason;
  } const Cases[] = {
      {"garbage request line", "HELLO\r\n\r\n", 400, "malformed request: "},
      {"bad version", "GET / HTTP/9\r\n\r\n", 400, "malformed request: bad version"},
      {"bad header line", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400, "malformed request: "},
      {"bad content length", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400,
       "malformed request: bad Content-Length"},
      {"bad chunk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400,
       "malformed request: bad chunk"},
      {"head beyond 8 KiB", "GET / HTTP/1.1\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n", 431,
       "request head over 8192 bytes"},
      {"long target", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 431,
       "request head over 8192 bytes"},
      // Announced beyond the limit: answered without waiting for (or reading) the body.
      {"content length beyond the limit", "POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", 413,
       "body over the limit of 65536 bytes"},
      {"chunked beyond the limit",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10001\r\n" + std::string(65537, 'b') +
           "\r\n0\r\n\r\n",
       413, "body over the limit of 65536 bytes"},
      {"a method not served", "DELETE / HTTP/1.1\r\n\r\n", 405, "method DELETE not allowed"},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400,
       "more than one Host field"},
      {"a coding after chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400,
       "Transfer-Encoding does not end in chunked"},
  };
  StartServer();
  // The index is also the number of rejections recorded by the rows before, which is how each row
  // finds its own entry.
  for (std::size_t i = 0; i < std::size(Cases); ++i) {
    auto const& C = Cases[i];
    SCOPED_TRACE(C.name);
    TLoopbackClient Client(Port());
    Client.Send(C.request);
    auto const Reply = Client.ReadReply();
    EXPECT_EQ(Reply.result_int(), C.status);
    EXPECT_EQ(Reply[bhttp::field::connection], "close");
    EXPECT_EQ(Reply[bhttp::field::server], "Portico_Test");
    // The body of a refusal starts with the status as text, such as 413, so it can be told from a
    // reply of the application.
    EXPECT_EQ(Reply.body().substr(0, 3), std::to_string(C.status));
    EXPECT_TRUE(Client.ClosedWithin(3s));
    // The application hears of it once, with the status sent and why.
    ASSERT_TRUE(portico::test::WaitUntil([&] { return Rejections().size() > i; }));
    const TRejection R = Rejections()[i];
    EXPECT_EQ(R.Status, C.status);
    EXPECT_EQ(R.Reason.rfind(C.reason, 0), 0u) << R.Reason;
    EXPECT_EQ(R.Connection.Peer_Address, "127.0.0.1");
  }
  // Checked after the loop to catch a rejection reported twice, which a row by itself would not
  // notice.
  EXPECT_EQ(Rejections().size(), std::size(Cases));
  EXPECT_TRUE(Requests().empty());
  // A new client gets a normal reply, so none of the bad requests has harmed the server.
  TLoopbackClient After(Port());
  After.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(After.ReadReply().result_int(), 200u);
}

// The limit is inclusive: a body of exactly Max_Body bytes passes, while the table above has one
// more byte refused. Without a content type, the body arrives in PostStream.
TEST_F(ServerTest, ABodyJustWithinTheLimitIsRead) {
  StartServer();
  TLoopbackClient Client(Port());
  std::string const Body(ShortOptions().Max_Body, 'x');
  Client.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(Body.size()) +
              "\r\n\r\n" + Body);
  EXPECT_EQ(Client.ReadReply().result_int(), 200u);
  auto const Seen = Requests();
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0].PostStream->size(), Body.size());
}

// The announced 900000 bytes are over the limit, so the first reply must be the refusal: a 100
// would invite the client to send a body that is not wanted.
TEST_F(ServerTest, TooLargeWithExpectContinueGets413InsteadOf100) {
  StartServer();
  TLoopbackClient Client(Port());
  Client.Send(
      "POST / HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 900000\r\n\r\n");
  EXPECT_EQ(Client.ReadReply().result_int(), 413u);
}

// The request timeout covers the whole request. A timer that started anew with each byte would
// never run out here, as the bytes come every 50 ms and the limit is 200 ms.
TEST_F(ServerTest, AStartedRequestMustBeCompleteWithinTheRequestTimeout) {
  auto Options = ShortOptions();
  Options.Request_Timeout = 200ms;
  StartServer(Options);
  TLoopbackClient Client(Port());
  auto const Begin = std::chrono::steady_clock::now();
  // A byte every 50 ms keeps the connection busy but never finishes the request.
  bool Closed = false;
  // 40 rounds of 50 ms make 2 s, well beyond the timeout, so a server that never closes ends the
  // loop with Closed still false.
  for (int I = 0; I < 40 && !Closed; ++I) {
    // Writing to a connection that the server has closed can fail with an exception, which here is
    // a sign of the expected close and not an error.
    try {
      Client.Send("G");
    } catch (const std::exception&) {
      Closed = true;  // the server has gone
      break;
    }
    Closed = Client.ClosedWithin(50ms);
  }
  EXPECT_TRUE(Closed);
  EXPECT_LT(std::chrono::steady_clock::now() - Begin, 1500ms);
  EXPECT_TRUE(Requests().empty());
  ASSERT_TRUE(portico::test::WaitUntil([&] { return !Rejections().empty(); }));
  // Status 0 says that the connection was ended without a reply, yet the application is told the
  // reason.
  EXPECT_EQ(Rejections()[0].Status, 0u);
  EXPECT_EQ(Rejections()[0].Reason, "request not complete within 200 ms");
}

// A rejection is reported only when a request had begun. The clients that sent nothing, or had
// their reply already, close without one.
TEST_F(ServerTest, ARequestCutOffIsSaidAndAnIdleConnectionClosingIsNot) {
  StartServer();
  {
    TLoopbackClient Idle(Port());  // connects and goes: nothing was asked
  }
  {
    TLoopbackClient Answered(Port());
    Answered.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(Answered.ReadReply().result_int(), 200u);
  }
  {
    TLoopbackClient Head(Port());
    Head.Send("GET / HTTP/1.1\r\nHo");
  }
  // Waits for the first rejection before the next client connects, which fixes the order of the
  // entries checked below.
  ASSERT_TRUE(portico::test::WaitUntil([&] { return !Rejections().empty(); }));
  {
    TLoopbackClient Body(Port());
    // Sends 3 of the 10 bytes announced, so the head is complete and the connection ends within
    // the body.
    Body.Send("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabc");
  }
  ASSERT_TRUE(portico::test::WaitUntil([&] { return Rejections().size() >= 2; }));
  // Every connection has been closed on the server's side, the idle one included.
  ASSERT_TRUE(portico::test::WaitUntil([&] { return FDisconnects == FConnects; }));
  // The answered GET is the only request that reached the application; one cut off is never handed
  // over, even when its head was complete.
  EXPECT_TRUE(Requests().size() == 1);
  const std::vector<TRejection> Said = Rejections();
  ASSERT_EQ(Said.size(), 2u) << "only the two requests cut off";
  EXPECT_EQ(Said[0].Status, 0u);
  EXPECT_EQ(Said[0].Reason, "closed by the peer within the request head");
  EXPECT_EQ(Said[1].Status, 0u);
  EXPECT_EQ(Said[1].Reason, "closed by the peer before the request was complete");
}

TEST_F(ServerTest, AnIdleConnectionIsClosedAfterTheIdleTimeout) {
  auto Options = ShortOptions();
  // 1 s: far enough beyond the 200 ms looked at that a busy machine's late read of the
  // reply does not eat into it.
  Options.Idle_Timeout = 1s;
  Options.Request_Timeout = 100ms;  // shorter than idle: must not cut the idle wait short
  StartServer(Options);
  TLoopbackClient Client(Port());
  Client.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Client.ReadReply().result_int(), 200u);
  // 200 ms is already twice the request timeout, so a connection still open shows that this
  // timeout does not run between requests.
  EXPECT_FALSE(Client.ClosedWithin(200ms));
  EXPECT_TRUE(Client.ClosedWithin(3s));
}

// The reply comes at least 1200 ms after the request, with an idle timeout of 1000 ms. A clock
// started at the request would have run out by then and closed the connection before or right
// after the reply.
TEST_F(ServerTest, TheIdleTimeoutRunsFromALateReplyNotFromTheRequest) {
  auto Options = ShortOptions();
  Options.Idle_Timeout = 1s;
  Options.Request_Timeout = 100ms;
  StartServer(Options);
  TLoopbackClient Client(Port());
  Client.Send("GET /hold HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(portico::test::WaitUntil([this] { return HeldCount() == 1; }));
  std::this_thread::sleep_for(1200ms);  // the subject: longer than the idle timeout
  // The reply comes from another thread, so the idle clock has to start on that path too.
  std::thread([this] { ReplyToHeld({200, "text/plain", "late"}); }).join();
  EXPECT_EQ(Client.ReadReply().body(), "late");
  EXPECT_FALSE(Client.ClosedWithin(200ms));
  EXPECT_TRUE(Client.ClosedWithin(3s));
}

// The reply takes 400 ms, four times either timeout. Neither may run while the application is at
// work: the request is complete, and the connection is not idle.
TEST_F(ServerTest, ADelayedReplyIsNotCutByTheTimeouts) {
  auto Options = ShortOptions();
  Options.Idle_Timeout = 100ms;
  Options.Request_Timeout = 100ms;
  StartServer(Options);
  TLoopbackClient Client(Port());
  Client.Send("GET /delay/400 HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Client.ReadReply().result_int(), 200u);
}

}  // namespace
}  // namespace portico::http::test
