/*
 * Checks how a handled request becomes a row for the record store. Get builds a GET request
 * through Beast, Answered runs it through HandleRequest with a fixed time and peer, and
 * StoredRecordOf turns the outcome into the columns compared here. The last test skips the
 * handling and fills in a failure by hand.
 */
#include "app/core/request_pipeline.h"
#include "app/core/stored_record_of.h"
#include "http/request_conversion.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace portico::app {
namespace {

using namespace std::chrono;

// 11 is Beast's way of writing HTTP/1.1.
http::TDeviceRequest Get(const std::string& Target) {
  http::TBeastRequest Request{boost::beast::http::verb::get, Target, 11};
  return http::ConvertRequest(std::move(Request));
}

// The two Want flags are set here whatever the caller passed; other settings, such as Want_Json or
// Crypto_Enable, reach HandleRequest unchanged.
TRequestRecord Answered(const std::string& Target, TRequestSettings Settings = {}) {
  Settings.Want_Stored = true;
  Settings.Want_Lines = false;
  TRequestRecord Record;
  Record.Time_Received = sys_days{December / 15 / 2026} + 9h + 10min + 11s + 12ms;
  Record.Connection = {"::1", 40001};
  Record.Handled = HandleRequest(Get(Target), Settings);
  return Record;
}

// In the percent-encoded target %E2%80%A8 is U+2028: it comes out decoded in Session_Id, while
// Path keeps its escapes. The names outside the vocabulary, door and Kaç, go to User_Params as
// pairs in the order sent. Card_Id -1 wraps to 2^64 - 1 and is text in the column but a number in
// the JSON.
TEST(StoredRecord, EveryColumnComesFromTheRequestAndItsRecord) {
  TRequestRecord Record = Answered(
      "/dev%C4%B1ce?Session_Id=S%E2%80%A8-1&Message_Type=1&Device_Id=7&Reader_Num=-2&Card_Id=-1&"
      "Log_Event=21&Log_Time=2026-12-14+10:11:12:345&Password=1234&door="
      "%3Cscript%3E&Ka%C3%A7=%C3%A7");
  Record.Captured = TCaptureSpot{std::make_shared<const std::string>("/var/cap.http"), 4096};
  const records::TStoredRecord Row = StoredRecordOf(Record);
  EXPECT_EQ(Row.Id, 0) << "given by the book";
  EXPECT_EQ(Row.Time_Received, "2026-12-15T09:10:11.012Z");
  EXPECT_EQ(Row.Peer_Address, "::1");
  EXPECT_EQ(Row.Peer_Port, 40001);
  EXPECT_EQ(Row.Method, "GET");
  EXPECT_EQ(Row.Path, "/dev%C4%B1ce") << "as sent";
  EXPECT_EQ(Row.Status, 200u);
  EXPECT_EQ(Row.Form, "query");
  EXPECT_EQ(Row.Block, "none");
  EXPECT_FALSE(Row.Enciphered);
  EXPECT_EQ(Row.Undeciphered, 0u);
  EXPECT_EQ(Row.Message_Type, 1u);
  EXPECT_EQ(Row.Device_Id, 7u);
  EXPECT_EQ(Row.Session_Id, "S\u2028-1") << "as sent: escaping is for whoever shows it";
  EXPECT_EQ(Row.Card_Id, "18446744073709551615") << "-1 read as the device's 64 bits";
  EXPECT_EQ(Row.Reader_Num, -2);
  EXPECT_EQ(Row.Log_Time, "2026-12-14T10:11:12.345");
  EXPECT_EQ(Row.Log_Event, 21u);
  EXPECT_EQ(nlohmann::json::parse(Row.User_Params),
            nlohmann::json::parse(R"([["door","<script>"],["Kaç","ç"]])"));
  EXPECT_EQ(Row.Notice, "");
  EXPECT_EQ(Row.Carried,
            "Session_Id,Message_Type,Device_Id,Reader_Num,Card_Id,Password,Log_Event,Log_Time")
      << "the fields sent, in the vocabulary's order";
  EXPECT_EQ(Row.Reply, "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>");
  EXPECT_EQ(Row.Capture_File, "/var/cap.http");
  EXPECT_EQ(Row.Capture_Offset, 4096);
  const auto Json = nlohmann::json::parse(Row.Record);
  EXPECT_EQ(Json["Password"], "********") << "masked as in the log";
  EXPECT_EQ(Json["Card_Id"], 18446744073709551615u);
  EXPECT_EQ(Json["Session_Id"], "S\u2028-1");
}

// The bytes C4 and B1 arrive raw, not percent-encoded. Each becomes the character of its own code,
// instead of the two together being read as U+0131.
TEST(StoredRecord, BytesOfAPathOutsideAsciiAreCharactersOfTheirCodes) {
  TRequestRecord Record = Answered("/d\xC4\xB1?Device_Id=1");
  EXPECT_EQ(StoredRecordOf(Record).Path, "/d\u00C4\u00B1") << "valid UTF-8 for the store";
}

TEST(StoredRecord, TheJsonLogAndTheStoreGetTheSameRecord) {
  TRequestSettings Settings;
  Settings.Want_Json = true;
  TRequestRecord Record = Answered("/?Device_Id=9&b=1", Settings);
  const std::string Json = *Record.Handled->Json;
  EXPECT_EQ(StoredRecordOf(Record).Record, Json);
}

// The 32 hex digits of b are 16 bytes. They do not decipher under this password, yet the row is
// still made, with a count of 1 and a notice.
TEST(StoredRecord, AnUndecipheredBlockIsCountedAndSaid) {
  TRequestSettings Settings;
  Settings.Crypto_Enable = true;
  Settings.Password = u"12345678";
  TRequestRecord Record = Answered("/?b=00112233445566778899AABBCCDDEEFF", Settings);
  const records::TStoredRecord Row = StoredRecordOf(Record);
  EXPECT_EQ(Row.Block, "b");
  EXPECT_TRUE(Row.Enciphered);
  EXPECT_EQ(Row.Undeciphered, 1u);
  EXPECT_NE(Row.Notice.find("deciphered to nothing"), std::string::npos) << Row.Notice;
}

// Handled, Time_Received and Captured are left unset, so the JSON is empty, the time is the epoch
// and there is no capture offset. The failure text becomes the reply as it stands, quotes
// included.
TEST(StoredRecord, AFailedRequestKeepsItsStatusAndMessage) {
  TRequestRecord Record;
  Record.Connection = {"127.0.0.1", 5};
  Record.Status = 500;
  Record.Failure = "delay \"x\" is not a number";
  const records::TStoredRecord Row = StoredRecordOf(Record);
  EXPECT_EQ(Row.Status, 500u);
  EXPECT_EQ(Row.Reply, Record.Failure);
  EXPECT_EQ(Row.Record, "");
  EXPECT_EQ(Row.Time_Received, "1970-01-01T00:00:00.000Z");
  EXPECT_FALSE(Row.Capture_Offset);
}

}  // namespace
}  // namespace portico::app
