// Requests answered later (TWebResponse::Wait), over loopback, through a test route whose
// waits the test answers: from another thread, at once, or never (the timeout); a client
// that goes while waiting frees its place at once; waiters have a cap of their own and
// are not idle connections; a late answer never reaches the connection's next request;
// the server may stop while requests wait.
#include "tests/unit/support/wait_until.h"
#include "web/web_routes.h"
#include "web_fixture.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace portico::web::test {
namespace {

using nlohmann::json;
using portico::test::WaitUntil;

class WaitingRequestsTest : public WebTest {
 protected:
  // GET /api/test/wait/{id} waits until the test answers {id} (or for timeout_ms, when the
  // query is "timeout_ms=N"); GET /api/test/now/{id} is answered from within Start.
  TWebOptions Options(std::size_t Max_Waiters = 8) {
    TWebOptions Options = TestOptions();
    Options.Max_Waiters = Max_Waiters;
    Options.Api_Routes = {
        {"GET", "/api/test/wait/{id}",
         [this](const TApiCall& Call) {
           TWebResponse Response;
           TWait Wait;
           const std::string Prefix = "timeout_ms=";
           if (Call.Query.substr(0, Prefix.size()) == Prefix)
             Wait.Timeout = std::chrono::milliseconds(
                 std::stoi(std::string(Call.Query.substr(Prefix.size()))));
           Wait.Timeout_Reason = "no answer for " + Call.Id;
           Wait.Start = [this, Id = Call.Id](TRespond Respond) -> std::function<void()> {
             const std::lock_guard<std::mutex> Lock(FMutex);
             FWaiting[Id] = std::move(Respond);
             return [this, Id] {
               const std::lock_guard<std::mutex> Taken_Lock(FMutex);
               FTaken_Back.push_back(Id);
             };
           };
           Response.Wait = std::move(Wait);
           return Response;
         }},
        {"GET", "/api/test/now/{id}",
         [](const TApiCall& Call) {
           TWebResponse Response;
           TWait Wait;
           Wait.Start = [Id = Call.Id](TRespond Respond) -> std::function<void()> {
             Respond(JsonResponse(json{{"now", Id}}.dump()));
             return {};
           };
           Response.Wait = std::move(Wait);
           return Response;
         }},
    };
    return Options;
  }

  // Sends the wait for Id on Client and returns once the server holds it.
  void StartWaiting(TLoopbackClient& Client, const std::string& Id, std::string_view Query = {}) {
    std::string Target = "/api/test/wait/" + Id;
    if (!Query.empty()) Target.append("?").append(Query);
    Client.Send("GET " + Target + " HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Respond(Id) != nullptr; })) << Id;
  }
  // What answers Id's wait, as the route was given it; null before it waits.
  TRespond Respond(const std::string& Id) {
    const std::lock_guard<std::mutex> Lock(FMutex);
    const auto Found = FWaiting.find(Id);
    return Found == FWaiting.end() ? nullptr : Found->second;
  }
  std::vector<std::string> TakenBack() {
    const std::lock_guard<std::mutex> Lock(FMutex);
    return FTaken_Back;
  }
  static TWebResponse Answer(const std::string& Text) {
    return JsonResponse(json{{"answer", Text}}.dump());
  }

 private:
  std::mutex FMutex;
  std::map<std::string, TRespond> FWaiting;
  std::vector<std::string> FTaken_Back;
};

// As started, viewers and waiting requests together never fill the page: a newcomer
// always finds a connection to ask for what is kept, or an idle one to make room.
TEST(WaitingRequestsDefaults, ViewersAndWaitersLeaveRoomForThePage) {
  const TWebOptions Defaults;
  EXPECT_LT(Defaults.Max_Viewers + Defaults.Max_Waiters, Defaults.Max_Connections);
  EXPECT_GT(Defaults.Max_Waiters, 0u);
}

TEST_F(WaitingRequestsTest, AWaitIsAnsweredFromAnotherThreadOnce) {
  StartServer(Options());
  TLoopbackClient Client(Port());
  StartWaiting(Client, "a");
  EXPECT_EQ(Server().Waiters(), 1u);
  const TRespond Respond_A = Respond("a");
  std::thread([Respond_A] {
    Respond_A(Answer("first"));
    Respond_A(Answer("second"));
  }).join();
  const auto Reply = Client.ReadReply();
  EXPECT_EQ(Reply.result_int(), 200);
  EXPECT_EQ(json::parse(Reply.body()), (json{{"answer", "first"}}));
  EXPECT_TRUE(WaitUntil([&] { return Server().Waiters() == 0; }));
  EXPECT_TRUE(TakenBack().empty());
  // The connection goes on, and the second answer never shows.
  Client.Send("GET /api/counters HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
  const auto Next = Client.ReadReply();
  EXPECT_EQ(Next.result_int(), 200);
  EXPECT_NE(Next.body().find("answered"), std::string::npos) << Next.body();
}

TEST_F(WaitingRequestsTest, AnAnswerGivenAsTheWaitStartsIsSent) {
  StartServer(Options());
  const auto Reply = Get("/api/test/now/b");
  EXPECT_EQ(Reply.result_int(), 200);
  EXPECT_EQ(json::parse(Reply.body()), (json{{"now", "b"}}));
  EXPECT_TRUE(WaitUntil([&] { return Server().Waiters() == 0; }));
}

TEST_F(WaitingRequestsTest, AWaitPastItsTimeoutIs408WithItsReasonAndTakenBack) {
  StartServer(Options());
  TLoopbackClient Client(Port());
  StartWaiting(Client, "c", "timeout_ms=20");
  const auto Reply = Client.ReadReply(false, std::chrono::seconds(10));
  EXPECT_EQ(Reply.result_int(), 408);
  EXPECT_EQ(json::parse(Reply.body()), (json{{"error", "no answer for c"}}));
  EXPECT_TRUE(WaitUntil([&] { return Server().Waiters() == 0; }));
  EXPECT_EQ(TakenBack(), std::vector<std::string>{"c"});
  // An answer after the timeout reaches nobody, not even the connection's next wait.
  const TRespond Late = Respond("c");
  StartWaiting(Client, "d");
  Late(Answer("late"));
  Respond("d")(Answer("for d"));
  EXPECT_EQ(json::parse(Client.ReadReply().body()), (json{{"answer", "for d"}}));
}

TEST_F(WaitingRequestsTest, AClientThatGoesWhileWaitingFreesItsPlaceAtOnce) {
  StartServer(Options());
  {
    TLoopbackClient Client(Port());
    StartWaiting(Client, "e");
    EXPECT_EQ(Server().Waiters(), 1u);
  }
  EXPECT_TRUE(WaitUntil([&] { return Server().Waiters() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return TakenBack() == std::vector<std::string>{"e"}; }));
  Respond("e")(Answer("to nobody"));
  EXPECT_EQ(Get("/api/counters").result_int(), 200);
}

TEST_F(WaitingRequestsTest, WaitersBeyondTheirCapAre503UntilOneIsAnswered) {
  StartServer(Options(2));
  TLoopbackClient First(Port());
  TLoopbackClient Second(Port());
  StartWaiting(First, "f1");
  StartWaiting(Second, "f2");
  const auto Refused = Get("/api/test/wait/f3");
  EXPECT_EQ(Refused.result_int(), 503);
  EXPECT_NE(json::parse(Refused.body())["error"].get<std::string>().find("(2)"), std::string::npos)
      << Refused.body();
  Respond("f1")(Answer("one"));
  EXPECT_EQ(First.ReadReply().result_int(), 200);
  TLoopbackClient Third(Port());
  StartWaiting(Third, "f3");
  Respond("f3")(Answer("three"));
  EXPECT_EQ(json::parse(Third.ReadReply().body()), (json{{"answer", "three"}}));
  Respond("f2")(Answer("two"));
  EXPECT_EQ(json::parse(Second.ReadReply().body()), (json{{"answer", "two"}}));
}

TEST_F(WaitingRequestsTest, AWaitingConnectionIsNotIdleForANewcomer) {
  TWebOptions Capped = Options();
  Capped.Max_Connections = 2;
  StartServer(std::move(Capped));
  TLoopbackClient Waiting(Port());
  StartWaiting(Waiting, "g");
  TRawConnections Idle;
  Idle.Open(Port());
  ASSERT_TRUE(WaitUntil([&] { return Server().Waiters() == 1; }));
  // The newcomer makes room by closing the idle connection, never the waiting one.
  TRawConnections Newcomer;
  const std::size_t N = Newcomer.Open(Port());
  Newcomer.Send(N, "GET /api/counters HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
  EXPECT_EQ(Newcomer.StatusLine(N).rfind("HTTP/1.1 200 ", 0), 0u);
  EXPECT_EQ(Idle.StatusLine(0), "");
  Respond("g")(Answer("still here"));
  EXPECT_EQ(json::parse(Waiting.ReadReply().body()), (json{{"answer", "still here"}}));
}

TEST_F(WaitingRequestsTest, WhatAClientPipelinesBehindAWaitIsAnsweredAfterIt) {
  StartServer(Options());
  TLoopbackClient Client(Port());
  StartWaiting(Client, "h");
  Client.Send("GET /api/test/now/i HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
  Respond("h")(Answer("h first"));
  EXPECT_EQ(json::parse(Client.ReadReply().body()), (json{{"answer", "h first"}}));
  EXPECT_EQ(json::parse(Client.ReadReply().body()), (json{{"now", "i"}}));
}

TEST_F(WaitingRequestsTest, AWaitWithConnectionCloseIsAnsweredThenClosed) {
  StartServer(Options());
  TLoopbackClient Client(Port());
  Client.Send("GET /api/test/wait/j HTTP/1.1\r\nHost: " + Host() + "\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Respond("j") != nullptr; }));
  Respond("j")(Answer("bye"));
  const auto Reply = Client.ReadReply();
  EXPECT_EQ(json::parse(Reply.body()), (json{{"answer", "bye"}}));
  EXPECT_FALSE(Reply.keep_alive());
  EXPECT_TRUE(Client.ClosedWithin(std::chrono::seconds(5)));
}

TEST_F(WaitingRequestsTest, TheServerMayStopWhileRequestsWaitAndBeAnsweredAfter) {
  StartServer(Options());
  TLoopbackClient Client(Port());
  StartWaiting(Client, "k");
  const TRespond Respond_K = Respond("k");
  StopServer();
  EXPECT_EQ(TakenBack(), std::vector<std::string>{"k"});
  Respond_K(Answer("after the end"));  // does nothing, and nothing breaks
  EXPECT_TRUE(Client.ClosedWithin(std::chrono::seconds(5)));
}

}  // namespace
}  // namespace portico::web::test
