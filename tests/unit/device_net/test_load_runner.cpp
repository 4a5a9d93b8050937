#include "fake_server.h"
#include "tests/unit/support/wait_until.h"
#include "tools/device/net/load_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <signal.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace portico::tools::net {
namespace {

using namespace std::chrono_literals;
using test::TServerReply;
using test::TTestServer;

const std::string Get_Request = "GET /device?Session_Id=7F3A HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Adds up the replies whatever their status, for tests where only the total matters.
std::size_t Replies(const TLoadSummary& Summary) {
  std::size_t Total = 0;
  for (const auto& [Status, Count] : Summary.Replies_By_Status) Total += Count;
  return Total;
}

std::size_t Failed(const TLoadSummary& Summary, TFailureKind Kind) {
  return Summary.Failed_By_Kind[static_cast<std::size_t>(Kind)];
}

// Every request in exactly one of answered, failed and not sent, and the kinds of the failed
// adding up to them.
void ExpectEveryRequestCountedOnce(const TLoadSummary& Summary, std::size_t Count) {
  EXPECT_EQ(Replies(Summary) + Summary.Connection_Errors + Summary.Not_Sent, Count);
  std::size_t By_Kind = 0;
  for (const std::size_t Failures : Summary.Failed_By_Kind) By_Kind += Failures;
  EXPECT_EQ(By_Kind, Summary.Connection_Errors);
  EXPECT_LE(Summary.Sent, Replies(Summary) + Summary.Connection_Errors);
}

// Runs with the progress bar off and its stream thrown away. The 5 s default leaves slow machines
// room; tests that expect failures pass a shorter time.
TLoadSummary Load(const TEndpoint& Endpoint, std::size_t Count, std::size_t Concurrency,
                  std::chrono::milliseconds Timeout = 5s) {
  std::ostringstream Progress;
  return RunLoad(Endpoint, Get_Request, Count, Concurrency, Timeout, Progress, false);
}

TEST(RunLoad, GetsEveryReplyOverKeepAliveConnections) {
  TTestServer Server(TServerReply::srKeepAlive);
  const TLoadSummary Summary = Load(Server.Endpoint(), 200, 4);
  EXPECT_EQ(Summary.Sent, 200u);
  EXPECT_EQ(Summary.Replies_By_Status, (std::map<unsigned, std::size_t>{{200, 200}}));
  EXPECT_EQ(Summary.Connection_Errors, 0u);
  EXPECT_EQ(Summary.First_Error, "");
  // Equal to the number sent, so no request reached the server twice.
  EXPECT_EQ(Server.RequestsRead(), 200u);
  EXPECT_EQ(Summary.Latencies_Ms.size(), 200u);
  // Percentiles are picked by position, so they make sense only on sorted values; the maximum is
  // then the last one.
  EXPECT_TRUE(std::is_sorted(Summary.Latencies_Ms.begin(), Summary.Latencies_Ms.end()));
  EXPECT_GT(Summary.P50_Ms, 0);
  EXPECT_LE(Summary.P50_Ms, Summary.P90_Ms);
  EXPECT_LE(Summary.P90_Ms, Summary.P99_Ms);
  EXPECT_LE(Summary.P99_Ms, Summary.Max_Ms);
  EXPECT_EQ(Summary.Max_Ms, Summary.Latencies_Ms.back());
  EXPECT_GT(Summary.Seconds, 0);
}

TEST(RunLoad, ReopensTheConnectionWhenAReplyEndsIt) {
  struct Case {
    const char* name;
    TServerReply reply;
  } cases[] = {
      {"Connection: close", TServerReply::srCloseHeader},
      {"HTTP/1.0 without keep-alive", TServerReply::srHttp10},
      {"body ended by the close", TServerReply::srCloseDelimited},
      // The next request on the kept-alive connection finds it closed and goes again on a new one.
      {"closed after the reply without saying so", TServerReply::srCloseUnannounced},
      // Kept-alive shapes whose framing must be read exactly, or the next reply is misread.
      {"chunked body", TServerReply::srChunked},
      {"interim reply first", TServerReply::srInterimFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestServer Server(c.reply);
    const TLoadSummary Summary = Load(Server.Endpoint(), 60, 3);
    EXPECT_EQ(Summary.Sent, 60u);
    EXPECT_EQ(Summary.Replies_By_Status, (std::map<unsigned, std::size_t>{{200, 60}}));
    EXPECT_EQ(Summary.Connection_Errors, 0u) << Summary.First_Error;
    // This holds for the unannounced close too: the server has stopped reading that connection, so
    // a request written to it is not counted, and only its repeat on a new connection is.
    EXPECT_EQ(Server.RequestsRead(), 60u);
  }
}

TEST(RunLoad, SendsExactlyCountRequestsWhateverTheConcurrency) {
  struct Case {
    const char* name;
    std::size_t count;
    std::size_t concurrency;
  } cases[] = {
      {"one connection", 25, 1},           {"more connections than requests", 3, 8},
      {"concurrency 0 counts as 1", 5, 0}, {"count not a multiple of the connections", 17, 4},
      {"nothing to send", 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestServer Server(TServerReply::srKeepAlive);
    const TLoadSummary Summary = Load(Server.Endpoint(), c.count, c.concurrency);
    EXPECT_EQ(Summary.Sent, c.count);
    EXPECT_EQ(Replies(Summary), c.count);
    EXPECT_EQ(Summary.Latencies_Ms.size(), c.count);
    EXPECT_EQ(Server.RequestsRead(), c.count);
  }
}

TEST(RunLoad, CyclesThroughSeveralRequestsInTheirOrder) {
  const std::vector<std::string> Requests = {
      "GET /one HTTP/1.1\r\nHost: h\r\n\r\n", "GET /two HTTP/1.1\r\nHost: h\r\n\r\n",
      "POST /three HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"};
  struct TCase {
    std::size_t Count;
    const char* Last;  // what the server read last: the request at (Count - 1) mod 3
  } Cases[] = {{1, "GET /one\n"}, {3, "POST /three\nabc"}, {5, "GET /two\n"}, {7, "GET /one\n"}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Count);
    TTestServer Server(TServerReply::srKeepAlive);
    std::ostringstream Progress;
    const TLoadSummary Summary =
        RunLoad(Server.Endpoint(), Requests, Case.Count, 1, 5s, Progress, false);
    EXPECT_EQ(Summary.Sent, Case.Count);
    EXPECT_EQ(Replies(Summary), Case.Count);
    EXPECT_EQ(Server.RequestsRead(), Case.Count);
    EXPECT_EQ(Server.LastRequest(), Case.Last);
  }
}

TEST(RunLoad, AtARateTheNthRequestWaitsForItsTimeWhateverTheConnections) {
  // 11 requests at 100 a second: the last may not leave before 100 ms into the run, however
  // many connections are free to send it at once.
  for (const std::size_t Concurrency : {1u, 4u}) {
    SCOPED_TRACE(Concurrency);
    TTestServer Server(TServerReply::srKeepAlive);
    std::ostringstream Progress;
    const TLoadSummary Summary = RunLoad(Server.Endpoint(), std::vector<std::string>{Get_Request},
                                         11, Concurrency, 5s, Progress, false, 100);
    EXPECT_EQ(Replies(Summary), 11u);
    EXPECT_GE(Summary.Seconds, 0.1);
  }
}

// An error status is still a reply: it is counted under 503 and not among the connection errors.
TEST(RunLoad, CountsRepliesByTheirStatus) {
  TTestServer Server(TServerReply::srKeepAlive, 503, "Service Unavailable", "busy");
  const TLoadSummary Summary = Load(Server.Endpoint(), 30, 2);
  EXPECT_EQ(Summary.Replies_By_Status, (std::map<unsigned, std::size_t>{{503, 30}}));
  EXPECT_EQ(Summary.Connection_Errors, 0u);
}

TEST(RunLoad, EndsEarlyWithConnectionErrorsWhenNothingListens) {
  const TEndpoint Closed = test::ClosedEndpoint();
  // A count that would take long if every request were tried: the run must give up instead.
  const TLoadSummary Summary = Load(Closed, 1'000'000, 4, 300ms);
  EXPECT_EQ(Summary.Sent, 0u);
  EXPECT_TRUE(Summary.Replies_By_Status.empty());
  EXPECT_EQ(Summary.Connection_Errors, 4u * MaxFailuresInARow);
  EXPECT_EQ(Failed(Summary, TFailureKind::fkRefused), 4u * MaxFailuresInARow);
  ExpectEveryRequestCountedOnce(Summary, 1'000'000);
  EXPECT_EQ(Summary.First_Error, "connection refused by 127.0.0.1:" + Closed.Port);
  EXPECT_TRUE(Summary.Latencies_Ms.empty());
  EXPECT_EQ(Summary.P99_Ms, 0);
}

TEST(RunLoad, GivesUpOnServersThatNeverReplyProperly) {
  struct Case {
    const char* name;
    TServerReply reply;
    std::string first_error;  // its beginning, with the server's address as {}
    TFailureKind kind;
  } cases[] = {
      {"silent server", TServerReply::srNever, "no reply from {} within 0.3 s (time-out)",
       TFailureKind::fkTimeOut},
      {"server that closes at once", TServerReply::srCloseWithoutReply,
       "{} closed the connection without replying", TFailureKind::fkClosed},
      {"server that speaks no HTTP", TServerReply::srGarbage, "the reply from {} is not valid HTTP",
       TFailureKind::fkBadReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestServer Server(c.reply);
    std::string Expected = c.first_error;
    Expected.replace(Expected.find("{}"), 2, EndpointText(Server.Endpoint()));
    const TLoadSummary Summary = Load(Server.Endpoint(), 1'000, 2, 300ms);
    // Each connection writes its request, fails to read a reply, and stops after a few tries.
    EXPECT_EQ(Summary.Sent, 2u * MaxFailuresInARow);
    EXPECT_EQ(Summary.Connection_Errors, Summary.Sent);
    // A request is sent again only over a connection that had carried a reply.
    EXPECT_EQ(Server.RequestsRead(), Summary.Sent);
    EXPECT_TRUE(Summary.Replies_By_Status.empty());
    EXPECT_EQ(Summary.First_Error.substr(0, Expected.size()), Expected);
    // The failures are counted, in the maximum, and the requests never tried are said.
    EXPECT_EQ(Summary.Max_Ms, Summary.Longest_Failure_Ms);
    if (c.reply == TServerReply::srNever) {
      EXPECT_GE(Summary.Longest_Failure_Ms, 300);
    }
    EXPECT_EQ(Summary.Not_Sent, 1'000u - Summary.Sent);
    EXPECT_EQ(Failed(Summary, c.kind), Summary.Connection_Errors);
    ExpectEveryRequestCountedOnce(Summary, 1'000);
  }
}

TEST(RunLoad, EveryRequestIsCountedOnceWhenTheServerStopsMidRun) {
  auto Server = std::make_unique<TTestServer>(TServerReply::srKeepAlive);
  const TEndpoint Endpoint = Server->Endpoint();
  std::ostringstream Progress;
  TLoadOptions Options;
  Options.Count = 1'000'000'000;  // far more than go before the server is gone
  Options.Concurrency = 4;
  Options.Timeout = 5s;
  auto Run = std::async(std::launch::async,
                        [&] { return RunLoad(Endpoint, {Get_Request}, Options, Progress); });
  ASSERT_TRUE(portico::test::WaitUntil([&] { return Server->RequestsRead() >= 200; }));
  Server.reset();
  const TLoadSummary Summary = Run.get();
  EXPECT_GE(Replies(Summary), 200u - 4u);  // a few may have been read but not answered
  EXPECT_EQ(Summary.Stopped_By, 0);
  // Once the port is closed, every connection's reconnects are refused until it gives up.
  EXPECT_GE(Failed(Summary, TFailureKind::fkRefused), 4u * (MaxFailuresInARow - 1));
  EXPECT_GT(Summary.Not_Sent, 0u);
  ExpectEveryRequestCountedOnce(Summary, Options.Count);
}

TEST(RunLoad, AStopSignalEndsTheRunWithWhatWasDone) {
  struct Case {
    const char* name;
    TServerReply reply;
    int signal;
    double rate;
  } cases[] = {
      // Four requests wait for replies that never come: cut short, the rest not sent.
      {"silent server, SIGINT", TServerReply::srNever, SIGINT, 0},
      {"replying server, SIGTERM", TServerReply::srKeepAlive, SIGTERM, 0},
      // Connections hold their requests back until their time: those are not sent.
      {"paced load", TServerReply::srKeepAlive, SIGINT, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestServer Server(c.reply);
    std::ostringstream Progress;
    TLoadOptions Options;
    Options.Count = 1'000'000'000;
    Options.Concurrency = 4;
    Options.Timeout = 60s;
    Options.Rate = c.rate;
    Options.Stop_Signals = {SIGINT, SIGTERM};
    auto Run = std::async(std::launch::async, [&] {
      return RunLoad(Server.Endpoint(), {Get_Request}, Options, Progress);
    });
    // The signals are caught before the first request goes out.
    ASSERT_TRUE(portico::test::WaitUntil([&] { return Server.RequestsRead() >= 4; }));
    ASSERT_EQ(::kill(::getpid(), c.signal), 0);
    const TLoadSummary Summary = Run.get();
    EXPECT_EQ(Summary.Stopped_By, c.signal);
    EXPECT_GT(Summary.Not_Sent, 0u);
    ExpectEveryRequestCountedOnce(Summary, Options.Count);
    EXPECT_EQ(Summary.First_Error, "");
    if (c.reply == TServerReply::srNever) {
      EXPECT_EQ(Failed(Summary, TFailureKind::fkInterrupted), 4u);
      EXPECT_EQ(Summary.Connection_Errors, 4u);
    } else {
      EXPECT_LE(Summary.Connection_Errors, 4u);  // at most the four in flight
    }
  }
  // After the run the signals are no longer caught: the default action is back.
  struct sigaction Action {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &Action), 0);
  EXPECT_EQ(Action.sa_handler, SIG_DFL);
}

TEST(RunLoad, DrawsAProgressBarOnlyWhenAskedAndClearsIt) {
  TTestServer Server(TServerReply::srKeepAlive);
  for (const bool Show : {false, true}) {
    SCOPED_TRACE(Show ? "shown" : "hidden");
    std::ostringstream Progress;
    RunLoad(Server.Endpoint(), Get_Request, 50, 2, 5s, Progress, Show);
    const std::string Drawn = Progress.str();
    if (!Show) {
      EXPECT_EQ(Drawn, "");
      continue;
    }
    // Each drawing starts with a carriage return, so it overwrites the previous one on the same
    // line.
    EXPECT_EQ(Drawn.substr(0, 2), "\r[");
    EXPECT_NE(Drawn.find("/50"), std::string::npos);
    // Cleared: the output ends with a blank line and the cursor back at its start.
    const std::size_t Last_Return = Drawn.rfind('\r', Drawn.size() - 2);
    ASSERT_NE(Last_Return, std::string::npos);
    EXPECT_EQ(Drawn.back(), '\r');
    EXPECT_EQ(Drawn.find_first_not_of(' ', Last_Return + 1), Drawn.size() - 1);
    // A newline would move the cursor down and leave an old bar standing above.
    EXPECT_EQ(Drawn.find('\n'), std::string::npos);
  }
}

TEST(RunLoad, ThrowsWhenThePortIsUnknown) {
  std::ostringstream Progress;
  // An unknown port can't get better by trying again, so it is thrown instead of counted per
  // request. The bar is switched on here, so the empty stream shows that the error comes before
  // any drawing.
  EXPECT_THROW(
      RunLoad({"127.0.0.1", "no-such-service-name"}, Get_Request, 10, 2, 1s, Progress, true),
      TNetError);
  EXPECT_EQ(Progress.str(), "");
}

TEST(Percentile, TakesTheNearestRank) {
  std::vector<double> One_To_Hundred;
  for (int I = 1; I <= 100; ++I) One_To_Hundred.push_back(I);
  // The rank is p percent of the count, rounded up and at least 1. For p99 of ten values, 9.9
  // becomes 10, the largest; for the median of two, 1 stays 1, the lower; p0 is raised to rank 1.
  // An empty list gives 0.
  struct Case {
    const char* name;
    std::vector<double> sorted;
    double p;
    double expected;
  } cases[] = {
      {"median of 1..100", One_To_Hundred, 50, 50},
      {"p90 of 1..100", One_To_Hundred, 90, 90},
      {"p99 of 1..100", One_To_Hundred, 99, 99},
      {"p100 is the maximum", One_To_Hundred, 100, 100},
      {"p0 is the minimum", One_To_Hundred, 0, 1},
      {"a single value is every percentile", {7.5}, 99, 7.5},
      {"p99 of ten values is the largest", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 99, 10},
      {"median of two values is the lower", {1, 2}, 50, 1},
      {"nothing measured", {}, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Percentile(c.sorted, c.p), c.expected);
  }
}

TEST(PrintLoadSummary, ShowsEveryFigure) {
  TLoadSummary Summary;
  Summary.Sent = 1000;
  Summary.Replies_By_Status = {{200, 990}, {503, 8}};
  Summary.Connection_Errors = 3;
  Summary.Failed_By_Kind[static_cast<std::size_t>(TFailureKind::fkRefused)] = 2;
  Summary.Failed_By_Kind[static_cast<std::size_t>(TFailureKind::fkTimeOut)] = 1;
  Summary.Longest_Failure_Ms = 12.75;
  Summary.Not_Sent = 7;
  Summary.First_Error = "connection reset by 127.0.0.1:5000 before it replied";
  Summary.Seconds = 0.5;
  Summary.P50_Ms = 0.125;
  Summary.P90_Ms = 0.25;
  Summary.P99_Ms = 1.5;
  Summary.Max_Ms = 12.75;
  std::ostringstream Out;
  PrintLoadSummary(Summary, Out);
  const std::string Text = Out.str();
  for (const char* Expected :
       {"requests:             1008 = 998 answered + 3 failed + 7 not sent\n",
        "replies by status:    200: 990 503: 8\n",
        "failed requests:      3 (2 refused connects, 1 time-out), the longest after "
        "12.750 ms\n",
        "first error:          connection reset by 127.0.0.1:5000",
        "not sent:             7 (every connection gave up after 5 failures in a row)\n",
        "requests written:     1000 (answered, or failed after the write)\n",
        "duration:             0.500 s\n", "requests per second:  1996.0\n",
        "p50 0.125  p90 0.250  p99 1.500 (replies)  max 12.750 (failed requests included)\n"}) {
    SCOPED_TRACE(Expected);
    EXPECT_NE(Text.find(Expected), std::string::npos) << Text;
  }
}

TEST(PrintLoadSummary, SaysWhenNothingReplied) {
  TLoadSummary Summary;
  // Only the errors are set. The rate must still print as 0.0 without replies, and the line for
  // the first error is left out when there is no text for it.
  Summary.Connection_Errors = 20;
  std::ostringstream Out;
  PrintLoadSummary(Summary, Out);
  EXPECT_NE(Out.str().find("replies by status:    none\n"), std::string::npos) << Out.str();
  EXPECT_NE(Out.str().find("requests per second:  0.0\n"), std::string::npos) << Out.str();
  EXPECT_EQ(Out.str().find("first error"), std::string::npos);
  // The space after 20 keeps a longer number, such as 200, from matching.
  EXPECT_NE(Out.str().find("failed requests:      20 "), std::string::npos) << Out.str();
}

TEST(PrintLoadSummary, SaysWhichSignalStoppedTheRun) {
  TLoadSummary Summary;
  Summary.Replies_By_Status = {{200, 5}};
  Summary.Not_Sent = 95;
  Summary.Stopped_By = SIGINT;
  std::ostringstream Out;
  PrintLoadSummary(Summary, Out);
  EXPECT_NE(Out.str().find("requests:             100 = 5 answered + 0 failed + 95 not sent\n"),
            std::string::npos)
      << Out.str();
  EXPECT_NE(Out.str().find("not sent:             95 (stopped by SIGINT (Ctrl-C))\n"),
            std::string::npos)
      << Out.str();
}

}  // namespace
}  // namespace portico::tools::net
