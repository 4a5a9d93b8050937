// No query holds the page: the records' queries run off the page's thread, each within a
// budget, over the store's file and over the records in memory. The records are the
// heaviest a device can make the text search read: twenty user parameters of 1 MiB.
#include "tests/unit/support/wait_until.h"
#include "web_fixture.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace portico::web::test {
namespace {

// What a query held on its reading thread waits for.
class TGate {
 public:
  void Hold() {
    FEntered.store(true);
    // Bounded, so that a page that waits for the query itself fails the test, not hangs.
    std::unique_lock Lock(FMutex);
    FOpen_Changed.wait_for(Lock, std::chrono::seconds(20), [this] { return FOpen; });
  }
  bool Entered() const { return FEntered.load(); }
  void Open() {
    {
      std::lock_guard Lock(FMutex);
      FOpen = true;
    }
    FOpen_Changed.notify_all();
  }

 private:
  std::atomic<bool> FEntered{false};
  std::mutex FMutex;
  std::condition_variable FOpen_Changed;
  bool FOpen = false;
};

// The search that costs most in the records below: the text read to its end at every
// place, never found.
std::string HeavyQuery() { return "/api/records?text=" + std::string(255, 'a') + "b"; }

class QueryBudgetTest : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override {
    FServer.reset();
    FBook.reset();
    if (!FFolder.empty()) std::filesystem::remove_all(FFolder);
  }

  // The book (with a store file when the parameter says so) holding the heavy records,
  // and the page over it.
  void Start(TWebOptions Options) {
    records::TRecordBookOptions Book_Options;
    if (GetParam()) {
      FFolder = std::filesystem::temp_directory_path() /
                ("portico-web-budget-" + std::to_string(::getpid()));
      std::filesystem::create_directories(FFolder);
      Book_Options.Store_Path = (FFolder / "records.db").string();
    }
    FBook = std::make_unique<records::TRecordBook>(Book_Options);
    records::TStoredRecord Record = CardRead();
    Record.User_Params = R"([["u",")" + std::string(std::size_t{1} << 20, 'a') + R"("]])";
    for (int i = 0; i < 20; ++i) FBook->Add(Record);
    FBook->Flush();
    FServer = std::make_unique<TWebServer>(TWebAddress{}, *FBook, std::move(Options));
  }
  std::uint16_t Port() const { return FServer->Port(); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(Port()); }
  std::string RequestFor(std::string_view Target) const {
    return "GET " + std::string(Target) + " HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n";
  }

 private:
  std::filesystem::path FFolder;
  std::unique_ptr<records::TRecordBook> FBook;
  std::unique_ptr<TWebServer> FServer;
};

TEST_P(QueryBudgetTest, TheCountersThePageAndTheLiveTailAreAnsweredWhileAQueryRuns) {
  TGate Gate;
  TWebOptions Options;
  Options.On_Query = [&Gate] { Gate.Hold(); };
  Start(Options);
  TViewer Viewer(Port(), Host());
  Viewer.NextNamed("counters");

  TLoopbackClient Heavy(Port());
  Heavy.Send(RequestFor(HeavyQuery()));
  ASSERT_TRUE(portico::test::WaitUntil([&] { return Gate.Entered(); }));
  for (const char* Target : {"/api/counters", "/", "/api/nothing"}) {
    SCOPED_TRACE(Target);
    TLoopbackClient Client(Port());
    Client.Send(RequestFor(Target));
    EXPECT_NE(Client.ReadReply().result_int(), 0);
  }
  EXPECT_TRUE(Heavy.Pending().empty());
  Gate.Open();
  // Answered in full or refused for its budget; either way it is answered.
  const auto Reply = Heavy.ReadReply(false, std::chrono::seconds(60));
  EXPECT_TRUE(Reply.result_int() == 200 || Reply.result_int() == 503) << Reply.result_int();
  EXPECT_NO_THROW(nlohmann::json::parse(Reply.body()));
}

TEST_P(QueryBudgetTest, AQueryStillRunningPastItsBudgetIs503WithTheReason) {
  TWebOptions Options;
  Options.Query_Budget = std::chrono::milliseconds(20);
  // The query begins once its budget has run out: it is stopped at the first look at
  // the time, however little of it is done.
  Options.On_Query = [Budget = Options.Query_Budget] { std::this_thread::sleep_for(Budget); };
  Start(Options);
  TLoopbackClient Client(Port());
  Client.Send(RequestFor(HeavyQuery()));
  const auto Reply = Client.ReadReply(false, std::chrono::seconds(60));
  EXPECT_EQ(Reply.result_int(), 503);
  const std::string Error = nlohmann::json::parse(Reply.body()).at("error").get<std::string>();
  EXPECT_NE(Error.find("took more than its budget of 20 ms"), std::string::npos) << Error;
  // The page goes on answering on that connection.
  Client.Send(RequestFor("/api/counters"));
  EXPECT_EQ(Client.ReadReply().result_int(), 200);
}

TEST_P(QueryBudgetTest, AQueryThatWaitedPastItsBudgetIs503WithoutRunning) {
  TGate Gate;
  std::atomic<int> Ran{0};
  TWebOptions Options;
  Options.Query_Threads = 1;
  // Long enough for the first query to start within it on a loaded machine.
  Options.Query_Budget = std::chrono::milliseconds(300);
  Options.On_Query = [&] {
    if (Ran.fetch_add(1) == 0) Gate.Hold();
  };
  Start(Options);
  TLoopbackClient First(Port());
  First.Send(RequestFor("/api/records"));
  ASSERT_TRUE(portico::test::WaitUntil([&] { return Gate.Entered(); }));
  TLoopbackClient Second(Port());
  Second.Send(RequestFor("/api/records/1"));
  // Once a request sent later is answered, the page has read the second one (its budget
  // runs from then on), which waits behind the first; the first is held until the
  // second's budget is gone.
  TLoopbackClient Later(Port());
  Later.Send(RequestFor("/api/counters"));
  EXPECT_EQ(Later.ReadReply().result_int(), 200);
  std::this_thread::sleep_for(Options.Query_Budget * 2);
  Gate.Open();
  const int First_Status = First.ReadReply().result_int();
  EXPECT_TRUE(First_Status == 200 || First_Status == 503) << First_Status;
  const auto Reply = Second.ReadReply();
  EXPECT_EQ(Reply.result_int(), 503);
  EXPECT_NE(Reply.body().find("waited beyond its budget"), std::string::npos) << Reply.body();
  EXPECT_EQ(Ran.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(StoreAndMemory, QueryBudgetTest, ::testing::Values(true, false),
                         [](const auto& Info) { return Info.param ? "Store" : "Memory"; });

}  // namespace
}  // namespace portico::web::test
