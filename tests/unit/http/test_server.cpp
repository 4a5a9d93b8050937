// The server over loopback: what a reply looks like on the wire, which methods reach the
// application, keep-alive, pipelining and concurrent connections.
#include "http/server/server.h"
#include "server_fixture.h"
#include "tests/unit/support/wait_until.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace portico::http::test {
namespace {

namespace bhttp = boost::beast::http;

// The wire form of the fixed reply, the date masked.
std::string FixedReplyOnWire(std::string_view Connection) {
  // The order of the header lines is part of what is checked. The length 49 is written out, so a
  // Fixed_Reply of another size needs this number changed, here and in the tests that compare
  // Content-Length.
  return "HTTP/1.1 200 OK\r\nConnection: " + std::string(Connection) +
         "\r\nContent-Type: text/file; charset=ISO-8859-9\r\nContent-Length: 49\r\n"
         "Date: <date>\r\nServer: Portico_Test\r\n\r\n" +
         std::string(Fixed_Reply);
}

// Masks only a Date line of the exact HTTP form, such as "Date: Tue, 05 Mar 2030 07:08:09 GMT". A
// date written otherwise, say with a one-digit day, stays as it is, and the comparison with the
// masked text then fails.
std::string MaskDate(std::string Raw) {
  // Static, so the pattern is compiled on the first call only.
  static const std::regex Date(
      "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "\\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n");
  return std::regex_replace(Raw, Date, "Date: <date>\r\n");
}

TEST_F(ServerTest, GetIsAnsweredExactlyAsTheApplicationSaysInOneReply) {
  StartServer();
  TLoopbackClient Client(Port());
  Client.Send("GET /card?a=1&b=x+y HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  // Reading up to the close compares the whole stream, so a stray byte or a second reply after the
  // first would fail here too. It needs the "Connection: close" of the request, or the server
  // would keep the connection open.
  EXPECT_EQ(MaskDate(Client.ReadToClose()), FixedReplyOnWire("close"));

  auto const Seen = Requests();
  ASSERT_EQ(Seen.size(), 1u);
  // The request line stays as it was sent, with its "x+y"; only Params holds the decoded form,
  // where the plus has become a space.
  EXPECT_EQ(CommandText(Seen[0]), "GET /card?a=1&b=x+y HTTP/1.1");
  EXPECT_EQ(Seen[0].Params.Lines(), (std::vector<std::u16string>{u"a=1", u"b=x y"}));
  EXPECT_FALSE(Seen[0].PostStream);
}

TEST_F(ServerTest, KeptAliveConnectionServesRequestsOneAfterTheOther) {
  StartServer();
  TLoopbackClient Client(Port());
  for (int I = 0; I < 3; ++I) {
    SCOPED_TRACE(I);
    Client.Send("GET /x HTTP/1.1\r\nHost: t\r\n\r\n");
    auto const Reply = Client.ReadReply();
    EXPECT_EQ(Reply.result_int(), 200u);
    EXPECT_EQ(Reply.reason(), "OK");
    EXPECT_EQ(HeaderLines(Reply),
              "Connection: keep-alive\r\nContent-Type: text/file; charset=ISO-8859-9\r\n"
              "Content-Length: 49\r\nDate: <date>\r\nServer: Portico_Test\r\n");
    EXPECT_EQ(Reply.body(), Fixed_Reply);
  }
  // One connect event after three rounds: the replies came over one connection, not over new ones.
  EXPECT_EQ(FConnects.load(), 1);
}

// The length is 0, not the 49 that a GET of the same path announces, so a HEAD does not tell the
// size of the body.
TEST_F(ServerTest, HeadGetsTheHeadersWithContentLengthZeroAndNoBody) {
  StartServer();
  TLoopbackClient Client(Port());
  Client.Send("HEAD /x?a=1 HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(
      MaskDate(Client.ReadToClose()),
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/file; "
      "charset=ISO-8859-9\r\nContent-Length: 0\r\nDate: <date>\r\nServer: Portico_Test\r\n\r\n");
  ASSERT_EQ(Requests().size(), 1u);  // HEAD reaches the application like GET
}

TEST_F(ServerTest, PostBodiesReachTheApplication) {
  StartServer();
  TLoopbackClient Client(Port());
  // Both requests go out in one send, so the second may already be in the buffer when the body of
  // the first ends. Content-Length alone separates them: "b=x%3D1" is 7 bytes, and the next byte
  // is the P of the second POST.
  Client.Send(
      "POST /f?q=2 HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 7\r\n\r\nb=x%3D1"
      "POST /m HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=z\r\n"
      "Content-Length: 5\r\n\r\nhello");
  EXPECT_EQ(Client.ReadReply().result_int(), 200u);
  EXPECT_EQ(Client.ReadReply().result_int(), 200u);
  auto const Seen = Requests();
  ASSERT_EQ(Seen.size(), 2u);
  // The field from the body comes before the one from the query. "b=x%3D1" becomes "b=x=1": the
  // escaped sign is decoded into the value and does not start another field.
  EXPECT_EQ(Seen[0].Params.Lines(), (std::vector<std::u16string>{u"b=x=1", u"q=2"}));
  EXPECT_FALSE(Seen[0].PostStream);
  // A body that is not a urlencoded form is handed over as raw bytes. "hello" holds no boundary
  // line at all and is still accepted, so the multipart form is not checked at this point.
  EXPECT_EQ(Seen[1].PostStream, std::optional<std::string>("hello"));
}

TEST_F(ServerTest, OtherMethodsAreRefusedWithoutReachingTheApplication) {
  StartServer();
  for (std::string_view Method : {"PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
    SCOPED_TRACE(Method);
    // A client for each method, because the server closes the connection after the refusal. BREW
    // is no registered method, yet it gets the same 405 and not the 400 of a malformed request.
    TLoopbackClient Client(Port());
    Client.Send(std::string(Method) + " /x HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n");
    auto const Reply = Client.ReadReply();
    EXPECT_EQ(Reply.result_int(), 405u);
    EXPECT_EQ(Reply[bhttp::field::allow], "GET, HEAD, POST");
    EXPECT_EQ(Reply[bhttp::field::server], "Portico_Test");
    EXPECT_EQ(Reply[bhttp::field::connection], "close");
    EXPECT_TRUE(Client.ClosedWithin(std::chrono::seconds(3)));
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
  StartServer();
  TLoopbackClient Client(Port());
  // The first one waits for a delayed reply: the second must not overtake it.
  Client.Send("GET /delay/100 HTTP/1.1\r\nHost: t\r\n\r\nHEAD /second HTTP/1.1\r\nHost: t\r\n\r\n");
  auto const First = Client.ReadReply();
  // The argument says that this reply answers a HEAD, which by the rules of HTTP has no body
  // whatever its headers announce.
  auto const Second = Client.ReadReply(true);
  EXPECT_EQ(First.body(), Fixed_Reply);
  EXPECT_EQ(First[bhttp::field::content_length], "49");
  EXPECT_EQ(Second[bhttp::field::content_length], "0");
  auto const Seen = Requests();
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(CommandText(Seen[1]), "HEAD /second HTTP/1.1");
}

TEST_F(ServerTest, ALongRunOfPipelinedRequestsIsAnsweredInOrderThenClosed) {
  // Requests answered at once, later, twice and with a HEAD, sent in one go: each reply
  // finishes before the next request is read, however many wait in the buffer.
  struct {
    const char* request;
    bool head;
  } const Kinds[] = {
      {"GET /a HTTP/1.1\r\nHost: t\r\n\r\n", false},
      {"HEAD /b HTTP/1.1\r\nHost: t\r\n\r\n", true},
      {"GET /twice HTTP/1.1\r\nHost: t\r\n\r\n", false},
      {"GET /delay/1 HTTP/1.1\r\nHost: t\r\n\r\n", false},
  };
  // A multiple of the four kinds, so each is sent 300 times. The batch comes to about 36 KB,
  // several times the 8192 bytes allowed for one head: the limit must count for each request and
  // not for what waits in the buffer.
  constexpr int Count = 1200;
  StartServer();
  TLoopbackClient Client(Port());
  std::string Batch;
  for (int I = 0; I < Count; ++I) Batch += Kinds[I % std::size(Kinds)].request;
  Batch += "GET /last HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
  Client.Send(Batch);
  for (int I = 0; I < Count; ++I) {
    auto const& Kind = Kinds[I % std::size(Kinds)];
    auto const Reply = Client.ReadReply(Kind.head);
    // ASSERT and not EXPECT: once a reply is missing or doubled, those after it are out of step
    // and would fail as well.
    ASSERT_EQ(Reply[bhttp::field::connection], "keep-alive") << "reply " << I;
    // The /twice request is answered two times by the application, and only "first" may reach the
    // wire. A second answer let through would turn up as the reply to the /delay/1 that follows.
    const std::string_view Expected = Kind.head ? ""
                                      : std::string_view(Kind.request).starts_with("GET /twice")
                                          ? "first"
                                          : Fixed_Reply;
    ASSERT_EQ(Reply.body(), Expected) << "reply " << I;
  }
  EXPECT_EQ(Client.ReadReply()[bhttp::field::connection], "close");
  EXPECT_TRUE(Client.ClosedWithin(std::chrono::seconds(5)));
  auto const Seen = Requests();
  // One request for each one sent, 1201 with the closing one: /twice gives two answers but is a
  // single request.
  ASSERT_EQ(Seen.size(), std::size_t{Count} + 1);
  EXPECT_EQ(CommandText(Seen[1]), "HEAD /b HTTP/1.1");
  EXPECT_EQ(CommandText(Seen.back()), "GET /last HTTP/1.1");
}

TEST(ServerLargeReplies, RepliesLargerThanTheSocketTakesAtOnceArriveWholeAndInOrder) {
  // The client reads nothing until it has sent every request: each reply fills the
  // socket and the rest of it must wait for the reactor.
  constexpr std::size_t Reply_Bytes = std::size_t{3} << 20;
  TServerOptions Options;
  // Port 0 lets the system choose a free port, so the client must ask Server.Port() for it, after
  // Start().
  Options.Port = 0;
  Options.Bind_Addresses = {"127.0.0.1"};
  TServer Server(Options, [&](TDeviceRequest Request, std::shared_ptr<TRequestContext> Context) {
    // The fill letter follows from the length of the request line, so each reply can be told from
    // the others: "GET /x HTTP/1.1" has 15 characters and gives 'p', /xy gives 'q' and /xyz 'r'.
    // The client works out the same letter below; the two formulas must stay alike.
    const char Fill = static_cast<char>('a' + Request.RawHTTPCommand.size() % 26);
    Context->Reply({200, "text/plain", std::string(Reply_Bytes, Fill)});
  });
  Server.Start();
  TLoopbackClient Client(Server.Port());
  const std::string Paths[] = {"/x", "/xy", "/xyz"};
  for (const std::string& Path : Paths) Client.Send("GET " + Path + " HTTP/1.1\r\nHost: t\r\n\r\n");
  for (const std::string& Path : Paths) {
    auto const Reply = Client.ReadReply(false, std::chrono::seconds(20));
    ASSERT_EQ(Reply.body().size(), Reply_Bytes);
    const std::size_t Command_Size = ("GET " + Path + " HTTP/1.1").size();
    // npos means that no byte differs from the expected letter, so no part of another reply has
    // got in.
    EXPECT_EQ(Reply.body().find_first_not_of(static_cast<char>('a' + Command_Size % 26)),
              std::string::npos);
  }
  Server.Stop();
}

TEST_F(ServerTest, KeepAliveFollowsTheVersionAndTheConnectionHeader) {
  struct {
    const char* name;
    const char* request;
    const char* connection;
  } const Cases[] = {
      {"1.1 by default", "GET / HTTP/1.1\r\nHost: t\r\n\r\n", "keep-alive"},
      {"1.1 close", "GET / HTTP/1.1\r\nHost: t\r\nConnection: Close\r\n\r\n", "close"},
      {"1.0 by default", "GET / HTTP/1.0\r\n\r\n", "close"},
      {"1.0 keep-alive", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "keep-alive"},
  };
  StartServer();
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.name);
    TLoopbackClient Client(Port());
    Client.Send(C.request);
    auto const Reply = Client.ReadReply();
    EXPECT_EQ(Reply[bhttp::field::connection], C.connection);
    bool const Closes = std::string_view(C.connection) == "close";
    // The two waits differ because a close ends the first early, while a connection that should
    // stay open has to be watched for the full time, which the test pays for in each such case.
    EXPECT_EQ(Client.ClosedWithin(std::chrono::milliseconds(Closes ? 3000 : 300)), Closes);
    if (!Closes) {
      // Not being closed is not enough: the connection must also serve a second request.
      Client.Send(C.request);
      EXPECT_EQ(Client.ReadReply().result_int(), 200u);
    }
  }
}

TEST_F(ServerTest, ExpectContinueIsAnsweredBeforeTheBodyIsSent) {
  StartServer();
  TLoopbackClient Client(Port());
  Client.Send(
      "POST /m HTTP/1.1\r\nHost: t\r\nContent-Type: application/octet-stream\r\n"
      "Expect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  // The body is sent only after this read. A server that waited for the body before saying 100
  // would leave both sides waiting.
  auto const Interim = Client.ReadReply();
  EXPECT_EQ(Interim.result_int(), 100u);
  EXPECT_EQ(Interim.reason(), "Continue");
  Client.Send("data");
  auto const Final = Client.ReadReply();
  EXPECT_EQ(Final.result_int(), 200u);
  auto const Seen = Requests();
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0].PostStream, std::optional<std::string>("data"));
}

TEST_F(ServerTest, FailuresOfTheApplicationAnswer500WithTheirMessage) {
  struct {
    const char* name;
    const char* path;
    const char* body;
  } const Cases[] = {
      {"answered 500", "/fail", "'' is not a valid integer value for Integer type"},
      {"thrown", "/throw", "handler failed"},
  };
  StartServer();
  // One client for both cases: a 500 from the application leaves the connection open, unlike the
  // refusals the server gives by itself.
  TLoopbackClient Client(Port());
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.name);
    Client.Send(std::string("GET ") + C.path + " HTTP/1.1\r\nHost: t\r\n\r\n");
    auto const Reply = Client.ReadReply();
    EXPECT_EQ(Reply.result_int(), 500u);
    EXPECT_EQ(Reply.reason(), "Internal Server Error");
    EXPECT_EQ(Reply.body(), C.body);
  }
  // The connection and the server carry on.
  Client.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Client.ReadReply().result_int(), 200u);
}

TEST_F(ServerTest, ConcurrentConnectionsEachGetTheirReply) {
  StartServer();
  constexpr int Count = 16;
  std::vector<std::thread> Threads;
  std::atomic<int> Answered{0};
  std::mutex Mutex;
  std::vector<std::string> Failures;
  for (int I = 0; I < Count; ++I)
    Threads.emplace_back([&, I] {
      // An exception that leaves a thread's function ends the whole process, so it is caught here
      // and kept as text for the main thread.
      try {
        TLoopbackClient Client(Port());
        for (int J = 0; J < 5; ++J) {
          Client.Send("GET /c" + std::to_string(I) + " HTTP/1.1\r\nHost: t\r\n\r\n");
          if (Client.ReadReply().body() == Fixed_Reply) ++Answered;
        }
      } catch (const std::exception& E) {
        std::lock_guard Lock(Mutex);
        Failures.push_back(E.what());
      }
    });
  // After the joins no thread writes to Failures any more, so it is read below without the lock.
  for (auto& T : Threads) T.join();
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(Failures.empty()) << Failures.front();
  EXPECT_EQ(Answered.load(), Count * 5);
  EXPECT_EQ(Requests().size(), std::size_t{Count * 5});
}

TEST_F(ServerTest, ADelayedReplyDoesNotHoldUpOtherConnections) {
  StartServer();
  TLoopbackClient Slow(Port());
  // Taken before the slow request is sent, so that the 3000 ms checked at the end cannot come out
  // short.
  auto const Begin = std::chrono::steady_clock::now();
  // The slow reply takes 3 s; the fast one must not wait for it, with 1 s of slack for a
  // busy machine or a sanitizer.
  Slow.Send("GET /delay/3000 HTTP/1.1\r\nHost: t\r\n\r\n");
  TLoopbackClient Fast(Port());
  Fast.Send("GET /now HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Fast.ReadReply().result_int(), 200u);
  EXPECT_LT(std::chrono::steady_clock::now() - Begin, std::chrono::milliseconds(2000));
  EXPECT_EQ(Slow.ReadReply().result_int(), 200u);
  EXPECT_GE(std::chrono::steady_clock::now() - Begin, std::chrono::milliseconds(3000));
}

TEST_F(ServerTest, RepliesMayComeFromAnotherThreadAndOnlyTheFirstCounts) {
  StartServer();
  TLoopbackClient Client(Port());
  Client.Send("GET /hold HTTP/1.1\r\nHost: t\r\n\r\n");
  // The request must have reached the application before another thread can answer it; sending it
  // does not guarantee that yet.
  ASSERT_TRUE(portico::test::WaitUntil([this] { return HeldCount() == 1; }));
  std::thread([this] { ReplyToHeld({200, "text/plain", "from elsewhere"}); }).join();
  EXPECT_EQ(Client.ReadReply().body(), "from elsewhere");
  // A second answer to the same request goes nowhere.
  Client.Send("GET /twice HTTP/1.1\r\nHost: t\r\n\r\nGET / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Client.ReadReply().body(), "first");
  EXPECT_EQ(Client.ReadReply().body(), Fixed_Reply);
  // With the reply to the plain GET already read, a late second answer to /twice could only show
  // up as extra bytes or a close, and 100 ms are allowed for either.
  EXPECT_FALSE(Client.ClosedWithin(std::chrono::milliseconds(100)));
  EXPECT_TRUE(Client.Pending().empty());
}

// A reply given on another thread leaves from that thread when the connection is idle
// meanwhile; these are the cases where it must not, or not whole.
class HeldReplyTest : public ServerTest {
 protected:
  // Expects that no request is held beforehand, since it waits for a count of exactly 1. A failed
  // ASSERT here leaves only this helper; the test that called it goes on.
  void HoldOne(TLoopbackClient& Client) {
    Client.Send("GET /hold HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_TRUE(portico::test::WaitUntil([this] { return HeldCount() == 1; }));
  }
  void ReplyElsewhere(const TServerReply& Reply) {
    // The thread may hold Reply by reference because it is joined before the function returns.
    std::thread([this, &Reply] { ReplyToHeld(Reply); }).join();
  }
};

TEST_F(HeldReplyTest, ARequestSentBeforeTheReplyIsAnsweredAfterIt) {
  StartServer();
  TLoopbackClient Client(Port());
  HoldOne(Client);
  Client.Send("HEAD /next HTTP/1.1\r\nHost: t\r\n\r\n");
  // Whether or not the server has read it yet, it answers it only after the held one.
  ReplyElsewhere({200, "text/plain", "held"});
  EXPECT_EQ(Client.ReadReply().body(), "held");
  EXPECT_EQ(Client.ReadReply(true)[bhttp::field::content_length], "0");
  Client.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  // A further request shows that the connection is still in step after a reply from another
  // thread.
  EXPECT_EQ(Client.ReadReply().body(), Fixed_Reply);
}

TEST_F(HeldReplyTest, AReplyBeyondWhatTheSocketTakesAtOnceArrivesWhole) {
  StartServer();
  TLoopbackClient Client(Port());
  HoldOne(Client);
  std::string Big(24 * 1024 * 1024, 'x');
  // Marks the start of each 4096-byte block with a letter, 'a' for block 0, 'z' for block 25 and
  // 'a' again for block 26. In a text of x alone, blocks that changed places would go unnoticed.
  for (std::size_t I = 0; I < Big.size(); I += 4096)
    Big[I] = static_cast<char>('a' + I / 4096 % 26);
  ReplyElsewhere({200, "text/plain", Big});  // the client reads only afterwards
  // 24 MiB take a few seconds under the sanitizers on a busy machine: the limit is for a hang.
  EXPECT_TRUE(Client.ReadReply(false, std::chrono::seconds(30)).body() == Big);
  Client.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Client.ReadReply().body(), Fixed_Reply);
}

TEST_F(HeldReplyTest, AHeadRequestAndAClosingOneGetTheirFormFromAnotherThread) {
  StartServer();
  TLoopbackClient Client(Port());
  Client.Send("HEAD /hold HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(portico::test::WaitUntil([this] { return HeldCount() == 1; }));
  ReplyElsewhere({200, "text/plain", "not sent"});
  auto const Head = Client.ReadReply(true);
  EXPECT_EQ(Head[bhttp::field::content_length], "0");
  Client.Send("GET /hold HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  // The count must have gone back to 0 with the first reply, or this wait would pass before the
  // second request has arrived.
  ASSERT_TRUE(portico::test::WaitUntil([this] { return HeldCount() == 1; }));
  ReplyElsewhere({200, "text/plain", "last"});
  auto const Last = Client.ReadReply();
  EXPECT_EQ(Last.body(), "last");
  EXPECT_EQ(Last[bhttp::field::connection], "close");
  EXPECT_TRUE(Client.ClosedWithin(std::chrono::seconds(3)));
}

TEST_F(ServerTest, ConnectAndDisconnectEventsComeOncePerConnection) {
  StartServer();
  {
    TLoopbackClient A(Port());
    TLoopbackClient B(Port());
    A.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    B.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    // A reply proves that the server has taken the connection, so the count of connects can be
    // checked without waiting.
    A.ReadReply();
    B.ReadReply();
    EXPECT_EQ(FConnects.load(), 2);
  }
  // The clients are gone at the end of the block above, but the server notices it in its own time,
  // hence the wait.
  EXPECT_TRUE(portico::test::WaitUntil([this] { return FDisconnects.load() == 2; }));
  // Shows the number reached if the wait has run out.
  EXPECT_EQ(FDisconnects.load(), 2);
}

}  // namespace
}  // namespace portico::http::test
