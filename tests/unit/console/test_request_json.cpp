/*
 * Pins the exact text of the JSON lines written for handled, failed and rejected requests. Each
 * test fills a record by hand, with one fixed time, and compares the line that comes back. The
 * lines share a head of time, peer address, port and status; after it come the record's own
 * members, a failure message or a rejection reason. Text from outside must be escaped so that an
 * entry stays on one line.
 */
#include "app/console/request_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace portico::console {
namespace {

using namespace std::chrono;

// The small minute, second and millisecond values check the zero padding: they must come out as
// 03, 04 and .005.
const system_clock::time_point Noon = sys_days{December / 14 / 2026} + 12h + 3min + 4s + 5ms;

TEST(RequestJson, HandledRequestIsTheRecordWithTimePeerAndStatus) {
  app::TRequestRecord Record;
  Record.Handled.emplace();
  Record.Handled->Json = R"({"User_Params":[],"Session_Id":"S-1"})";
  Record.Time_Received = Noon;
  Record.Connection = {"::1", 40000};
  Record.Status = 200;
  // The record's JSON is not nested: its members follow Status inside the same object, so its
  // outer braces must disappear.
  const std::string Line = RequestRecordJson(Record);
  EXPECT_EQ(Line.find('\n'), std::string::npos);
  EXPECT_EQ(Line,
            R"({"Time_Received":"2026-12-14T12:03:04.005Z","Peer_Address":"::1","Peer_Port":40000,)"
            R"("Status":200,"User_Params":[],"Session_Id":"S-1"})");
}

TEST(RequestJson, FailedRequestCarriesItsMessage) {
  app::TRequestRecord Record;
  Record.Time_Received = Noon;
  Record.Connection = {"127.0.0.1", 1};
  Record.Status = 500;
  Record.Failure = "the log control failed";
  // Parsed instead of compared as text, so this test does not depend on the order of the members.
  const auto Json = nlohmann::json::parse(RequestRecordJson(Record));
  EXPECT_EQ(Json["Status"], 500);
  EXPECT_EQ(Json["Failure"], "the log control failed");
}

TEST(RequestJson, BothFormsWriteOneObjectWithTheHeadFirst) {
  // The empty record must leave no comma after Status. The failure text holds a newline and the
  // bytes E2 80 AE, which are U+202E, a character that reverses the display direction; both must
  // appear as escapes.
  const struct {
    const char* What;
    std::optional<std::string> Record_Json;
    std::string Failure;
    std::string Line;
  } Cases[] = {
      {"a record with members", R"({"Session_Id":"S-1"})", "",
       R"({"Time_Received":"2026-12-14T12:03:04.005Z","Peer_Address":"::1","Peer_Port":9,)"
       R"("Status":200,"Session_Id":"S-1"})"},
      {"an empty record", "{}", "",
       R"({"Time_Received":"2026-12-14T12:03:04.005Z","Peer_Address":"::1","Peer_Port":9,)"
       R"("Status":200})"},
      {"no record: the failure, escaped", std::nullopt, "bad\n\xE2\x80\xAEline",
       R"({"Time_Received":"2026-12-14T12:03:04.005Z","Peer_Address":"::1","Peer_Port":9,)"
       R"("Status":200,"Failure":"bad\n\u202Eline"})"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.What);
    app::TRequestRecord Record;
    Record.Time_Received = Noon;
    Record.Connection = {"::1", 9};
    Record.Failure = c.Failure;
    if (c.Record_Json) {
      Record.Handled.emplace();
      Record.Handled->Json = c.Record_Json;
    }
    // The call that leaves the record intact comes first: the second hands the record over and may
    // empty it, so the order can't be swapped.
    EXPECT_EQ(RequestRecordJson(Record), c.Line);
    EXPECT_EQ(RequestRecordJson(std::move(Record)), c.Line);
  }
}

TEST(RequestJson, RejectionIsOneLineWithItsReasonEscaped) {
  http::TRejection Rejection;
  Rejection.Connection = {"127.0.0.1", 5};
  Rejection.Status = 400;
  // The quotes would end the JSON string early and the CR LF would split the entry, so each must
  // come out escaped.
  Rejection.Reason = "malformed \"head\"\r\n";
  EXPECT_EQ(RejectionJson(Noon, Rejection),
            R"({"Time_Received":"2026-12-14T12:03:04.005Z","Peer_Address":"127.0.0.1",)"
            R"("Peer_Port":5,"Status":400,"Reason":"malformed \"head\"\r\n"})");
}

}  // namespace
}  // namespace portico::console
