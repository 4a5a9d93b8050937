// /api/wait over loopback: the first record above after that matches, at once from those
// kept already or as one is added; 408 when none comes in time; the refusals of its
// query; a client that goes leaves no wait behind in the book; the live tail's device
// and command events as the server is told them.
#include "records/record_waiters.h"
#include "tests/unit/support/wait_until.h"
#include "web_fixture.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace portico::web::test {
namespace {

using nlohmann::json;
using portico::test::WaitUntil;

class RecordWaitTest : public WebTest {
 protected:
  records::TStoredRecord Of(std::uint32_t Device_Id, std::uint32_t Message_Type = 1) {
    records::TStoredRecord Record = CardRead();
    Record.Device_Id = Device_Id;
    Record.Message_Type = Message_Type;
    return Record;
  }
  // Sends the wait on Client and returns once the book holds it.
  void StartWaiting(TLoopbackClient& Client, const std::string& Query) {
    Client.Send("GET /api/wait?" + Query + " HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Book.Waiters().Size() == 1; })) << Query;
  }
};

TEST_F(RecordWaitTest, ARecordThatComesAnswersTheWaitThatMatchesIt) {
  StartServer();
  Add(Of(7));  // kept before: not waited for without after
  TLoopbackClient Client(Port());
  StartWaiting(Client, "device_id=7&message_type=2&timeout=20");
  Add(Of(8, 2));  // another device
  Add(Of(7, 1));  // another type
  const std::int64_t Id = Add(Of(7, 2));
  const auto Reply = Client.ReadReply();
  EXPECT_EQ(Reply.result_int(), 200);
  const json Body = json::parse(Reply.body());
  EXPECT_EQ(Body["record"]["Id"], Id);
  EXPECT_EQ(Body["record"]["Device_Id"], 7);
  EXPECT_EQ(Book.Waiters().Size(), 0u);
}

TEST_F(RecordWaitTest, WithAfterTheOldestKeptRecordAboveItAnswersAtOnce) {
  StartServer();
  const std::int64_t First = Add(Of(7));
  const std::int64_t Second = Add(Of(7));
  Add(Of(8));
  const std::int64_t Third = Add(Of(7));
  struct {
    const char* Name;
    std::string Query;
    std::int64_t Answered;
  } Cases[] = {
      {"after 0", "device_id=7&after=0", First},
      {"after the first", "device_id=7&after=" + std::to_string(First), Second},
      {"after the second, over another device's", "device_id=7&after=" + std::to_string(Second),
       Third},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Reply = Get("/api/wait?" + C.Query + "&timeout=20");
    ASSERT_EQ(Reply.result_int(), 200) << Reply.body();
    EXPECT_EQ(json::parse(Reply.body())["record"]["Id"], C.Answered);
  }
  EXPECT_TRUE(WaitUntil([&] { return Book.Waiters().Size() == 0; }));
}

TEST_F(RecordWaitTest, NoRecordInTimeIs408AndAClientThatGoesLeavesNoWait) {
  StartServer();
  Add(Of(7));
  const auto Reply = Get("/api/wait?device_id=7&timeout=0");
  EXPECT_EQ(Reply.result_int(), 408);
  EXPECT_NE(Reply.body().find("no record"), std::string::npos) << Reply.body();
  EXPECT_TRUE(WaitUntil([&] { return Book.Waiters().Size() == 0; }));
  {
    TLoopbackClient Client(Port());
    StartWaiting(Client, "device_id=9");
  }
  EXPECT_TRUE(WaitUntil([&] { return Book.Waiters().Size() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return Server().Waiters() == 0; }));
}

TEST_F(RecordWaitTest, AQueryItDoesNotTakeIs400WithTheReason) {
  StartServer();
  struct {
    const char* Name;
    const char* Query;
    const char* Reason;
  } Cases[] = {
      {"timeout past 300", "timeout=301", "timeout"},
      {"timeout negative", "timeout=-1", "timeout"},
      {"timeout not a number", "timeout=soon", "timeout"},
      {"after negative", "after=-1", "after"},
      {"after twice", "after=1&after=2", "twice"},
      {"a bad filter", "device_id=x", "device_id"},
      {"an unknown parameter", "colour=red", "colour"},
      {"before", "before=5", "before"},
      {"limit", "limit=5", "limit"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Reply = Get(std::string("/api/wait?") + C.Query);
    EXPECT_EQ(Reply.result_int(), 400);
    EXPECT_NE(json::parse(Reply.body())["error"].get<std::string>().find(C.Reason),
              std::string::npos)
        << Reply.body();
  }
  EXPECT_EQ(Book.Waiters().Size(), 0u);
}

TEST_F(RecordWaitTest, TheLiveTailTellsAThingsLastChangeOfABatch) {
  StartServer();
  TViewer Viewer(Port(), Host());
  ASSERT_TRUE(WaitUntil([&] { return Server().Viewers() == 1; }));
  Server().Tell("command", "1", R"({"Id":1,"State":"queued"})");
  Server().Tell("command", "1", R"({"Id":1,"State":"sending"})");
  const TSseEvent Event = Viewer.NextNamed("command");
  // The two may fall in one batch or in two; the last is always sent.
  TSseEvent Last = Event;
  if (Event.Data.find("sending") == std::string::npos) Last = Viewer.NextNamed("command");
  EXPECT_EQ(Last.Data, R"({"Id":1,"State":"sending"})");
  Server().Tell("device", "7", R"({"Device":"7","State":"late"})");
  EXPECT_EQ(Viewer.NextNamed("device").Data, R"({"Device":"7","State":"late"})");
}

}  // namespace
}  // namespace portico::web::test
