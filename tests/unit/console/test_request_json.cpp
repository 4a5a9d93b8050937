#include "app/console/request_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace portico::console {
namespace {

using namespace std::chrono;

const system_clock::time_point Noon = sys_days{December / 14 / 2026} + 12h + 3min + 4s + 5ms;

TEST(RequestJson, HandledRequestIsTheRecordWithTimePeerAndStatus) {
  app::TRequestRecord Record;
  Record.Handled.emplace();
  Record.Handled->Json = R"({"User_Params":[],"Session_Id":"S-1"})";
  Record.Time_Received = Noon;
  Record.Connection = {"::1", 40000};
  Record.Status = 200;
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
  const auto Json = nlohmann::json::parse(RequestRecordJson(Record));
  EXPECT_EQ(Json["Status"], 500);
  EXPECT_EQ(Json["Failure"], "the log control failed");
}

}  // namespace
}  // namespace portico::console
