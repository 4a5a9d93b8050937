// The live tail over loopback: a viewer hears of an added record in an event, every viewer
// gets the same event, a burst is cut to the newest records and says how many it left out,
// the counters come along and on their own, a viewer that stops reading is dropped while
// the others go on, and the server's end closes the streams. While nobody views, records
// kept as drafts are made only when read; the tail says when it is first and last viewed.
#include "records/record_draft.h"
#include "tests/unit/support/wait_until.h"
#include "web/live_tail.h"
#include "web_fixture.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <vector>

namespace portico::web::test {
namespace {

using nlohmann::json;
using portico::test::WaitUntil;

class LiveTailTest : public WebTest {
 protected:
  // A viewer that has joined the tail (its first event, the counters, has come).
  std::unique_ptr<TViewer> Viewer() {
    auto Viewer = std::make_unique<TViewer>(Port(), Host());
    Viewer->NextNamed("counters");
    return Viewer;
  }
};

TEST_F(LiveTailTest, AViewerHearsOfAnAddedRecordWithTheCounters) {
  StartServer();
  auto V = Viewer();
  EXPECT_NE(V->Head().find("Content-Type: text/event-stream"), std::string::npos) << V->Head();
  EXPECT_NE(V->Head().find("Cache-Control: no-store"), std::string::npos);
  EXPECT_NE(V->Head().find("Content-Security-Policy: default-src 'none'"), std::string::npos);
  EXPECT_NE(V->Head().find("X-Content-Type-Options: nosniff"), std::string::npos);
  EXPECT_EQ(Server().Viewers(), 1u);

  records::TStoredRecord Record = CardRead();
  Record.Session_Id = "<script>alert(1)</script>\u2028";
  const auto Id = Add(Record);
  const json Event = json::parse(V->NextNamed("records").Data);
  ASSERT_EQ(Event.at("records").size(), 1u);
  EXPECT_EQ(Event.at("records").at(0).at("Id"), Id);
  EXPECT_EQ(Event.at("records").at(0).at("Session_Id"), Record.Session_Id);
  EXPECT_EQ(Event.at("records").at(0).at("Params"), "door=front");
  EXPECT_EQ(Event.at("skipped"), 0);
  EXPECT_EQ(Event.at("counters").at("answered"), 1);
}

TEST_F(LiveTailTest, EveryViewerGetsTheSameEvent) {
  StartServer();
  std::vector<std::unique_ptr<TViewer>> Viewers;
  for (int i = 0; i < 20; ++i) Viewers.push_back(Viewer());
  EXPECT_EQ(Server().Viewers(), 20u);
  for (int i = 0; i < 3; ++i) Add(CardRead());
  const std::string First = Viewers.front()->NextNamed("records").Data;
  for (auto& V : Viewers) {
    if (V == Viewers.front()) continue;
    EXPECT_EQ(V->NextNamed("records").Data, First);
  }
}

TEST_F(LiveTailTest, ABurstSendsTheNewestOfEachBatchAndCountsTheRest) {
  TWebOptions Options = TestOptions();
  Options.Max_Batch_Records = 10;
  StartServer(Options);
  auto V = Viewer();
  const std::int64_t Count = 300;
  for (std::int64_t i = 0; i < Count; ++i) Add(CardRead());
  std::int64_t Heard = 0;
  std::int64_t Newest = 0;
  while (Heard < Count) {
    const json Event = json::parse(V->NextNamed("records").Data);
    const auto& Rows = Event.at("records");
    ASSERT_LE(Rows.size(), 10u);
    ASSERT_FALSE(Rows.empty());
    // Newest first, and newer than anything of the events before.
    EXPECT_GT(Rows.back().at("Id").get<std::int64_t>(), Newest);
    for (std::size_t i = 1; i < Rows.size(); ++i)
      EXPECT_EQ(Rows[i].at("Id").get<std::int64_t>() + 1, Rows[i - 1].at("Id").get<std::int64_t>());
    Newest = Rows.front().at("Id").get<std::int64_t>();
    Heard += static_cast<std::int64_t>(Rows.size()) + Event.at("skipped").get<std::int64_t>();
  }
  EXPECT_EQ(Heard, Count);
  EXPECT_EQ(Newest, Count);
}

TEST_F(LiveTailTest, CountersChangedWithoutARecordAreSentOnTheirOwn) {
  TWebOptions Options = TestOptions();
  Options.Counters_Interval = std::chrono::milliseconds(10);
  StartServer(Options);
  auto V = Viewer();
  records::TRejectionRow Refused;
  Refused.Status = 405;
  Book.KeepRejection(Refused);
  EXPECT_EQ(json::parse(V->NextNamed("counters").Data).at("rejected"), 1);
}

TEST_F(LiveTailTest, AQuietStreamGetsAKeepAliveComment) {
  TWebOptions Options = TestOptions();
  Options.Counters_Interval = std::chrono::milliseconds(10);
  Options.Keep_Alive_Interval = std::chrono::milliseconds(20);
  StartServer(Options);
  auto V = Viewer();
  EXPECT_NO_THROW(V->Client().ReadUntil(": keep-alive\n\n"));
}

TEST_F(LiveTailTest, AViewerThatStopsReadingIsDroppedAndTheOthersGoOn) {
  TWebOptions Options = TestOptions();
  Options.Max_Viewer_Backlog = std::size_t{64} * 1024;
  StartServer(Options);
  auto Slow = Viewer();  // never reads again
  auto Reader = Viewer();

  // Records come a step at a time; the reader reads each step's events to the last record,
  // so only the slow viewer's unsent bytes grow (once the system's buffers are full, some
  // megabytes on loopback). A step's event stays well below the backlog's bound, so that
  // the reader is never the one dropped; the wait is long, as filling the system's
  // buffers takes thousands of records, and under ThreadSanitizer seconds.
  records::TStoredRecord Flood = CardRead();
  Flood.User_Params = json::array({json::array({"filler", std::string(300, 'f')})}).dump();
  const bool Dropped = WaitUntil(
      [&] {
        std::int64_t Newest = 0;
        for (int i = 0; i < 100; ++i) Newest = Add(Flood);
        while (json::parse(Reader->NextNamed("records").Data).at("records").at(0).at("Id") !=
               Newest) {
        }
        return Server().Viewers() == 1;
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(Dropped);

  const auto Last = Add(CardRead());
  EXPECT_EQ(json::parse(Reader->NextNamed("records").Data).at("records").at(0).at("Id"), Last);
  EXPECT_EQ(Get("/api/counters").result_int(), 200);
}

TEST_F(LiveTailTest, AViewerThatClosesIsForgotten) {
  StartServer();
  auto V = Viewer();
  EXPECT_EQ(Server().Viewers(), 1u);
  V.reset();
  EXPECT_TRUE(WaitUntil([&] { return Server().Viewers() == 0; }));
}

TEST_F(LiveTailTest, TheServersEndClosesEveryStream) {
  StartServer();
  auto V = Viewer();
  TearDown();
  EXPECT_TRUE(V->Client().ClosedWithin(std::chrono::seconds(5)));
}

TEST_F(LiveTailTest, HeadOfTheStreamIsAnsweredWithoutJoining) {
  StartServer();
  const auto Reply = Request("HEAD", "/events");
  EXPECT_EQ(Reply.result_int(), 200);
  EXPECT_EQ(Reply[boost::beast::http::field::content_type], "text/event-stream; charset=utf-8");
  EXPECT_EQ(Server().Viewers(), 0u);
}

// A draft of a card read that counts its makings.
class TCountingDraft final : public records::TRecordDraft {
 public:
  TCountingDraft() { SetSize(1000); }
  std::uint32_t Undeciphered() const override { return 0; }
  int Makings() const { return FMakings.load(); }

 protected:
  records::TStoredRecord Make() override {
    ++FMakings;
    return CardRead();
  }

 private:
  std::atomic<int> FMakings{0};
};

TEST_F(LiveTailTest, RecordsKeptAsDraftsAreMadeWhenReadOrWhileSomeoneViews) {
  StartServer();
  std::vector<std::shared_ptr<TCountingDraft>> Before;
  for (int i = 0; i < 2; ++i) {
    Before.push_back(std::make_shared<TCountingDraft>());
    Book.Add(Before.back());
  }
  for (const auto& D : Before) EXPECT_EQ(D->Makings(), 0) << "nobody views";

  auto V = Viewer();
  const auto Viewed = std::make_shared<TCountingDraft>();
  const std::int64_t Id = Book.Add(Viewed);
  EXPECT_EQ(Viewed->Makings(), 1);
  const json Event = json::parse(V->NextNamed("records").Data);
  ASSERT_EQ(Event.at("records").size(), 1u);
  EXPECT_EQ(Event.at("records").at(0).at("Id"), Id);
  EXPECT_EQ(Event.at("counters").at("answered"), 3);

  // What came before the viewer is read from the records, made as it is read.
  const auto Page = Get("/api/records");
  ASSERT_EQ(Page.result_int(), 200);
  EXPECT_EQ(json::parse(Page.body()).at("records").size(), 3u);
  for (const auto& D : Before) EXPECT_EQ(D->Makings(), 1);

  V.reset();
  ASSERT_TRUE(WaitUntil([&] { return Server().Viewers() == 0; }));
  const auto After = std::make_shared<TCountingDraft>();
  Book.Add(After);
  EXPECT_EQ(After->Makings(), 0) << "nobody views any more";
  EXPECT_EQ(Book.Counters().Answered, 4u);
}

// A viewer that only counts what it is sent.
struct TQuietViewer final : IViewer {
  void Send(const TEvent&) override { ++Sent; }
  int Sent = 0;
};

TEST(LiveTailWatched, ToldWhenTheFirstViewerJoinsAndWhenTheLastIsGone) {
  TLiveTail Tail(std::chrono::seconds(60));
  std::vector<bool> Told;
  Tail.OnWatched([&](bool Watched) { Told.push_back(Watched); });
  auto A = std::make_shared<TQuietViewer>();
  auto B = std::make_shared<TQuietViewer>();
  Tail.Join(A, {});
  Tail.Join(B, {});
  Tail.Leave(A.get());
  EXPECT_EQ(Told, (std::vector<bool>{true}));
  Tail.Leave(B.get());
  EXPECT_EQ(Told, (std::vector<bool>{true, false}));
  // A viewer whose connection went without leaving is found gone when the next event is
  // sent.
  Tail.Join(A, {});
  A.reset();
  Tail.SendEvent("device", "{}");
  EXPECT_EQ(Told, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(Tail.Viewers(), 0u);
}

}  // namespace
}  // namespace portico::web::test
