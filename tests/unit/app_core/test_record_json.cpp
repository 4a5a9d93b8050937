#include "app/core/record_json.h"
#include "protocol/date_time.h"
#include "protocol/portico.h"
#include "text/json_writer.h"
#include "text/shown_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace portico::app {
namespace {

TEST(RecordJson, TimesAreWrittenWithMilliseconds) {
  using namespace std::chrono;
  const system_clock::time_point Noon = sys_days{December / 14 / 2026} + 12h + 3min + 4s + 5ms;
  EXPECT_EQ(IsoTimeUtc(Noon), "2026-12-14T12:03:04.005Z");
  EXPECT_EQ(IsoTimeUtc(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
  // The 900 microseconds are cut off, not rounded: rounding up would carry this moment into the
  // year 2000.
  EXPECT_EQ(IsoTimeUtc(sys_days{December / 31 / 1999} + 23h + 59min + 59s + 999ms + 900us),
            "1999-12-31T23:59:59.999Z");
  // A device's date-time: the digits of each part, the odd ones too.
  EXPECT_EQ(IsoLogTime(*TryEncodeDateTime({2026, 2, 3, 4, 5, 6, 7})), "2026-02-03T04:05:06.007");
  // A device's date-time has no zone, so no Z follows it. Zero is the first day of its count, and
  // the year 1 below is filled up to four digits.
  EXPECT_EQ(IsoLogTime(0), "1899-12-30T00:00:00.000");
  EXPECT_EQ(IsoLogTime(*TryEncodeDateTime({1, 1, 1, 0, 0, 0, 0})), "0001-01-01T00:00:00.000");
}

TEST(RecordJson, CarriedListsTheFieldsSentInVocabularyOrder) {
  THttpParams P;
  P.Carried.Set(TParamField::Screen_Height);
  P.Carried.Set(TParamField::Access_Zones);
  P.Carried.Set(TParamField::Session_Id);
  const auto J = nlohmann::ordered_json::parse(RecordToJson(P, false).Text);
  EXPECT_EQ(J["Carried"], nlohmann::ordered_json::parse(
                              R"(["Session_Id","Group_Access_Zones","Screen_Height"])"));
}

TEST(RecordJson, HasExactlyTheDocumentedKeysInOrder) {
  THttpParams P;
  const auto J = nlohmann::ordered_json::parse(RecordToJson(P, false).Text);
  std::vector<std::string> Keys;
  for (const auto& [Key, Value] : J.items()) Keys.push_back(Key);
  const std::vector<std::string> Expected = {"User_Params",
                                             "Session_Id",
                                             "Message_Type",
                                             "Completed_Type",
                                             "Process_Id",
                                             "Device_Id",
                                             "Reader_Num",
                                             "Reader_Count",
                                             "Card_Id",
                                             "Registration_Number",
                                             "User_Count",
                                             "Log_Count",
                                             "Log_Event",
                                             "Data_Count",
                                             "Password",
                                             "Log_Event_Text",
                                             "Log_Time",
                                             "Data",
                                             "Data_Trailing_Zeros",
                                             "Group_Access_Zones",
                                             "Sensors",
                                             "Screen",
                                             "Carried"};
  EXPECT_EQ(Keys, Expected);
  EXPECT_EQ(J["Carried"], nlohmann::ordered_json::array()) << "nothing was carried";
  EXPECT_EQ(J["Log_Time"], "1899-12-30T00:00:00.000");
  EXPECT_EQ(J["Password"], "********");
  EXPECT_EQ(J["Group_Access_Zones"]["Zones"].size(), 16u);
  EXPECT_EQ(J["Sensors"]["Readers"].size(), 16u);
}

TEST(RecordJson, WritesValuesWithTheirSignsAndTexts) {
  THttpParams P;
  P.Session_Id = u"ş-1";
  P.User_Params.AddPair(u"door", u"a=b");
  // This number and the Process_Id below are the largest of 64 and 32 bits, so a step through a
  // signed type of the same width would turn either into -1.
  P.Card_Id = 18446744073709551615ULL;
  P.Password = -7;
  P.Reader_Num = -1;
  P.Process_Id = 4294967295U;
  P.Log_Event = pleAccessSuccessful;
  P.Log_Time = *TryEncodeDateTime({2026, 12, 14, 9, 3, 4, 5});
  P.Data = {0x00, 0xAB, 0x0F};
  // Only the highest bit is set, which belongs to EmergencyExit; Fire has to stay false.
  P.Sensors.Unpack(1ULL << 63, 0);
  // With true the password is written as a number with its sign, not as the masking text.
  const auto J = nlohmann::ordered_json::parse(RecordToJson(P, true).Text);
  EXPECT_EQ(J["User_Params"], nlohmann::ordered_json::parse(R"([["door","a=b"]])"));
  EXPECT_EQ(J["Session_Id"], "ş-1");
  EXPECT_EQ(J["Card_Id"].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(J["Password"].get<std::int64_t>(), -7);
  EXPECT_EQ(J["Reader_Num"].get<std::int64_t>(), -1);
  EXPECT_EQ(J["Process_Id"].get<std::uint64_t>(), 4294967295ULL);
  EXPECT_EQ(J["Log_Event_Text"], "İzin verildi");
  EXPECT_EQ(J["Log_Time"], "2026-12-14T09:03:04.005");
  // Two digits for each byte with nothing between them, so the zeros in 00 and 0F must stay.
  EXPECT_EQ(J["Data"], "00AB0F");
  EXPECT_EQ(J["Sensors"]["EmergencyExit"], true);
  EXPECT_EQ(J["Sensors"]["Fire"], false);
}

// Each event's text, the unknown ones' too, is the catalogue's, written as the writer
// writes that text: Turkish letters as their UTF-8.
TEST(RecordJson, EveryEventIsWrittenWithItsOwnText) {
  for (unsigned E = 0; E < 256; ++E) {
    SCOPED_TRACE(E);
    THttpParams P;
    P.Log_Event = static_cast<TLogEvent>(E);
    const std::string Text = RecordToJson(P, false).Text;
    std::string Expected = "\"Log_Event_Text\":";
    TJsonWriter(Expected).Value(TPortico::EventToString(P.Log_Event));
    EXPECT_NE(Text.find(Expected + ",\"Log_Time\":"), std::string::npos);
    EXPECT_EQ(nlohmann::ordered_json::parse(Text)["Log_Event_Text"],
              ToUtf8(TPortico::EventToString(P.Log_Event)));
  }
}

// Records whose texts hold what JSON must escape, what is not UTF-8 and what a log must
// not show as it stands: each is written as the JSON library writes the same values (with
// the invisible characters escaped), and reads back as those values.
TEST(RecordJson, TrickyTextsAreWrittenAsTheLibraryWritesThem) {
  const Text Long(300, u'x');
  const struct {
    const char* What;
    Text Value;
    std::string Bytes;  // the request's path, read byte by byte
  } Cases[] = {
      {"plain", u"S-1", "/portico"},
      {"quotes and backslashes", u"a\"b\\c", "/p\"\\"},
      {"controls", std::u16string(u"\x01\x1F\x7F\n\r\t\b\f", 8), std::string("\x00\x1F\x7F", 3)},
      {"separators and direction marks", u"\u2028\u2029\u200E\u202E\u061C\u2066", "\xE2\x80\xA8"},
      {"C1 controls and Turkish letters", u"\u0085\u009F\u00A0\u0130\u0131\u011F", "/\x85\x9F\xE9"},
      {"lone surrogates", u"\xD800x\xDC00", "\xFF\x80"},
      {"a pair", u"\U0001F600", "/\xC3\xA9"},
      {"long, a separator at its end", Long + u"\u2028", std::string(300, 'p')},
      {"long and plain", Long + Long, std::string(600, 'p')},
      {"what looks like JSON", u"{\"k\":1}", "{\"k\":1}"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.What);
    for (const bool Show_Password : {false, true}) {
      THttpParams P;
      P.Session_Id = c.Value;
      P.User_Params.AddPair(c.Value, c.Value);
      P.User_Params.AddPair(u"door", c.Value + u"=");
      P.Password = -123456789;
      P.Log_Event = plePassedWithPassword;
      const http::TRequestSummary Request{"GET", c.Bytes, c.Bytes, 17};
      const TRecordSummary Summary;
      const std::string Notice = ToUtf8(c.Value);
      const TRequestKeys Keys{Request, Summary, Notice};
      const std::string Ours = RecordToJson(P, Show_Password, &Keys).Text;
      const auto J = nlohmann::ordered_json::parse(Ours);
      EXPECT_EQ(Ours, EscapeInvisibleInJson(J.dump()));
      EXPECT_EQ(J["Session_Id"], ToUtf8(c.Value));
      EXPECT_EQ(J["User_Params"][1][1], ToUtf8(c.Value + u"="));
      EXPECT_EQ(J["Path"], ToUtf8(AsciiToText(c.Bytes)));
      EXPECT_EQ(J["Notice"], Notice);
    }
  }
}

TEST(RecordJson, ALongRunOfZerosAtTheEndOfDataIsGivenAsItsLength) {
  // Three zeros are too few to be worth a count and stay in the hex text. In the megabyte all but
  // the first byte are zero, which makes 1048575; with nothing but zeros the hex text is empty and
  // the count carries the whole length.
  const struct {
    const char* name;
    Bytes data;
    const char* hex;
    std::size_t zeros;
  } cases[] = {
      {"no zeros", {0x61}, "61", 0},
      {"a short run stays in Data", Bytes{0x61, 0, 0, 0}, "61000000", 0},
      {"a megabyte of padding",
       [] {
         Bytes B(1 << 20, 0);
         B[0] = 0x61;
         return B;
       }(),
       "61", (1u << 20) - 1},
      {"nothing but zeros", Bytes(40, 0), "", 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    THttpParams P;
    P.Data = c.data;
    const std::string Text = RecordToJson(P, false).Text;
    const auto J = nlohmann::ordered_json::parse(Text);
    EXPECT_EQ(J["Data"], c.hex);
    EXPECT_EQ(J["Data_Trailing_Zeros"], c.zeros);
    // Two digits for each byte of the megabyte would come to more than two million characters.
    EXPECT_LT(Text.size(), 3000u) << "the padding is not written out";
  }
}

TEST(RecordJson, UserParametersAreWrittenAsPairsEscapedAsJsonDoes) {
  THttpParams P;
  P.User_Params.AddPair(u"a\"b", u"\r\n\u0001\\");
  P.User_Params.AddPair(u"empty", u"");
  const auto J = nlohmann::ordered_json::parse(RecordToJson(P, false).Text);
  // Both sides are parsed, so the values are compared and not the spelling of the escapes. Each
  // parameter is a pair in a list, which keeps the order and an empty value.
  EXPECT_EQ(J["User_Params"],
            nlohmann::ordered_json::parse(R"([["a\"b","\r\n\u0001\\"],["empty",""]])"));
}

TEST(RecordJson, TheRequestsKeysLeadAndTheUserParametersLieWhereTheResultSays) {
  THttpParams P;
  P.User_Params.AddPair(u"door", u"front\u2028");
  // The byte E9 alone is not UTF-8, and JSON text has to be; it is therefore expected back as the
  // character U+00E9.
  http::TRequestSummary Request{"GET", "/port\xE9ico", "text/plain", 12};
  TRecordSummary Summary;
  const TRequestKeys Keys{Request, Summary, "the enciphered \"x\"\n"};
  const TRecordJson Json = RecordToJson(P, false, &Keys);
  const auto J = nlohmann::ordered_json::parse(Json.Text);
  EXPECT_EQ(J.begin().key(), "Method");
  EXPECT_EQ(J["Path"], "/port\u00E9ico");  // each byte as the character of its code
  EXPECT_EQ(J["Body_Bytes"], 12);
  EXPECT_EQ(J["Notice"], "the enciphered \"x\"\n");
  EXPECT_EQ(Json.User_Params(), R"([["door","front\u2028"]])");
  EXPECT_EQ(nlohmann::ordered_json::parse(Json.User_Params()), J["User_Params"]);

  // Without the request's keys the record begins with its own.
  EXPECT_EQ(RecordToJson(P, false).Text.rfind(R"({"User_Params":[["door",)", 0), 0u);
}

}  // namespace
}  // namespace portico::app
