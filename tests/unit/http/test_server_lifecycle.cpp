// Starting and stopping: ports, addresses, bind failures, and a stop that never waits for
// the application.
#include "http/server/accept_loop.h"
#include "server_fixture.h"
#include "tests/unit/support/wait_until.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace portico::http::test {
namespace {

using namespace std::chrono_literals;

// With port 0 the system chooses, so the test checks only that Port() reports a real number. The
// IPv4 address comes first in the list, and the IPv6 one is expected only on a host that has a
// loopback for it.
TEST_F(ServerTest, PortZeroTakesAFreePortOnEveryAddress) {
  StartServer();
  EXPECT_TRUE(Server().Active());
  EXPECT_NE(Port(), 0);
  auto const Addresses = Server().Addresses();
  ASSERT_FALSE(Addresses.empty());
  EXPECT_EQ(Addresses[0], "0.0.0.0");
  if (HasIpv6Loopback()) {
    EXPECT_EQ(Addresses, (std::vector<std::string>{"0.0.0.0", "::"}));
  }
}

TEST_F(ServerTest, ServesIpv6Loopback) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this host";
  StartServer();
  TLoopbackClient Client(Port(), "::1");
  Client.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Client.ReadReply().body(), Fixed_Reply);
}

TEST(Server, APortInUseFailsToStartNamingThePort) {
  boost::asio::io_context Io;
  // Binds and listens on a port the system picks, on all IPv4 addresses as the server would, and
  // keeps it until the end of the test so that the conflict is certain.
  boost::asio::ip::tcp::acceptor Taken(Io, {boost::asio::ip::address_v4::any(), 0});
  auto const Port = Taken.local_endpoint().port();
  TServerOptions Options;
  Options.Port = Port;
  TServer Server(Options, [](TDeviceRequest, std::shared_ptr<TRequestContext>) {});
  try {
    Server.Start();
    FAIL() << "started on a port in use";
  } catch (const std::system_error& E) {
    // Compares with the portable condition, not with a platform's number; the port has to be found
    // in the message text.
    EXPECT_EQ(E.code(), std::errc::address_in_use);
    EXPECT_NE(std::string(E.what()).find("port " + std::to_string(Port)), std::string::npos)
        << E.what();
  }
  EXPECT_FALSE(Server.Active());
}

// The hint about privileges depends on both the error and the port: EACCES at 80 has it, EACCES at
// 1024, the first ordinary port, does not, and neither does a port 80 that is merely in use.
TEST(Server, BindFailuresNameThePortTheReasonAndTheNeedForPrivileges) {
  struct {
    int error;
    std::uint16_t port;
    const char* what;
  } const Cases[] = {
      {EACCES, 80,
       "cannot listen on port 80 (a port below 1024 needs root or the CAP_NET_BIND_SERVICE "
       "capability; a port above 1023 needs neither): "
       "Permission denied"},
      {EACCES, 1024, "cannot listen on port 1024: Permission denied"},
      {EADDRINUSE, 80, "cannot listen on port 80: Address already in use"},
  };
  for (auto const& C : Cases) {
    SCOPED_TRACE(C.what);
    // Called directly, so the test needs no privileged port and gives the same result when run as
    // root.
    auto const Failure = server_detail::bind_failure(
        boost::system::error_code(C.error, boost::system::system_category()), C.port);
    EXPECT_STREQ(Failure.what(), C.what);
    EXPECT_EQ(Failure.code(), std::error_code(C.error, std::system_category()));
  }
}

// The delayed reply is due in 36000000 ms, ten hours, and the held one is never given, so a stop
// that waited for either could not meet the limit of 1 s.
TEST_F(ServerTest, StopReturnsPromptlyWithRepliesPendingAndClosesTheirConnections) {
  StartServer();
  TLoopbackClient Delayed(Port());
  TLoopbackClient Held(Port());
  TLoopbackClient Idle(Port());
  Delayed.Send("GET /delay/36000000 HTTP/1.1\r\nHost: t\r\n\r\n");
  Held.Send("GET /hold HTTP/1.1\r\nHost: t\r\n\r\n");
  // Two, not three: the idle client sends nothing, and the application learns of it only through
  // the connect event.
  ASSERT_TRUE(portico::test::WaitUntil([this] { return Requests().size() == 2; }));

  auto const Begin = std::chrono::steady_clock::now();
  Server().Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - Begin, 1s);
  EXPECT_FALSE(Server().Active());
  for (auto* Client : {&Delayed, &Held, &Idle}) {
    EXPECT_EQ(Client->ReadToClose(1s), "");  // ended without a reply
  }
  // Every connection gets its disconnect event on a stop, also the one that never sent a request.
  EXPECT_EQ(FDisconnects.load(), 3);
  // The port no longer accepts: the client's constructor connects, and throws when it cannot.
  EXPECT_THROW(TLoopbackClient{Port()}, boost::system::system_error);
}

TEST_F(ServerTest, AReplyAfterStopOrAfterTheServerIsGoneDoesNothing) {
  // Declared outside the block so that the context outlives the server, which is destroyed at the
  // block's end.
  std::shared_ptr<TRequestContext> Late;
  {
    // Stands before Own so that it is destroyed after it: the handler refers to it for as long as
    // the server exists.
    std::mutex Late_Mutex;  // the request event sets Late on an I/O thread
    auto Options = ShortOptions();
    TServer Own(Options, [&](TDeviceRequest, std::shared_ptr<TRequestContext> C) {
      std::lock_guard Lock(Late_Mutex);
      Late = C;
    });
    Own.Start();
    TLoopbackClient Client(Own.Port());
    Client.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    const auto Arrived = [&] {
      std::lock_guard Lock(Late_Mutex);
      return Late != nullptr;
    };
    ASSERT_TRUE(portico::test::WaitUntil(Arrived));
    Own.Stop();
    Late->Reply({200, "text/plain", "late"});
    Own.Start();  // a new start picks up nothing of what came late
    Late->Reply({200, "text/plain", "again"});
    // Empty means that neither late reply reached the client, not even after the second start, and
    // that its connection was closed.
    EXPECT_EQ(Client.ReadToClose(1s), "");
  }
  Late->After(1ms, [] { FAIL() << "ran after the server was gone"; });
  Late->Reply({200, "text/plain", "later"});
  // The peer's address is still readable from the context when the server is gone.
  EXPECT_EQ(Late->Connection().Peer_Address, "127.0.0.1");
}

// What a reply's On_Sent does when the application is behind: its connection reads no
// next request until resumed, while the other connections of its (only) I/O thread are
// served; a resume after the server stopped does nothing.
TEST_F(ServerTest, AHeldConnectionReadsItsNextRequestOnlyOnceResumed) {
  TServerOptions Options = ShortOptions();
  // With a single I/O thread, a held connection that blocked it would leave the other client
  // without its replies.
  Options.Threads = 1;
  StartServer(Options);
  TLoopbackClient Held(Port());
  Held.Send(
      "GET /hold-next HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /after HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Held.ReadReply().body(), Fixed_Reply);
  // The reply reaches the client before it is certain that the hold is in place, so the hold is
  // waited for separately.
  ASSERT_TRUE(portico::test::WaitUntil([&] { return HeldReads() == 1; }));
  TLoopbackClient Other(Port());
  for (int i = 0; i < 3; ++i) {
    Other.Send("GET /other HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(Other.ReadReply().body(), Fixed_Reply);
  }
  std::vector<std::string> Lines;
  for (const TDeviceRequest& R : Requests()) Lines.push_back(CommandText(R));
  // The pipelined request was sent before the three others, so it would show up in this list if
  // the server had read on.
  EXPECT_EQ(Lines, (std::vector<std::string>{"GET /hold-next HTTP/1.1", "GET /other HTTP/1.1",
                                             "GET /other HTTP/1.1", "GET /other HTTP/1.1"}))
      << "the held connection's pipelined request was read";

  ResumeHeldReads();
  EXPECT_EQ(Held.ReadReply().body(), Fixed_Reply);
  EXPECT_EQ(CommandText(Requests().back()), "GET /after HTTP/1.1");

  // Held again, then the server stops: the late resume finds nobody.
  Held.Send("GET /hold-next HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Held.ReadReply().body(), Fixed_Reply);
  ASSERT_TRUE(portico::test::WaitUntil([&] { return HeldReads() == 1; }));
  Server().Stop();
  ResumeHeldReads();
  // Compares the two counts, not a fixed number: the stop has to end the held connection and the
  // other client's alike.
  EXPECT_TRUE(portico::test::WaitUntil([&] { return FDisconnects.load() == FConnects.load(); }));
}

TEST_F(ServerTest, StartsAgainAfterStop) {
  StartServer();
  // Each round leaves its client connected and idle when the server stops, and asks for the port
  // again after the restart.
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE(Round);
    TLoopbackClient Client(Port());
    Client.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(Client.ReadReply().result_int(), 200u);
    Server().Stop();
    Server().Start();
    EXPECT_TRUE(Server().Active());
  }
}

// The application lets go of the context without answering. The client must see the connection
// end, not wait for a reply that nobody can give any more.
TEST_F(ServerTest, AContextDroppedWithoutAReplyClosesItsConnection) {
  StartServer();
  TLoopbackClient Client(Port());
  Client.Send("GET /drop HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Client.ReadToClose(2s), "");
}

}  // namespace
}  // namespace portico::http::test
