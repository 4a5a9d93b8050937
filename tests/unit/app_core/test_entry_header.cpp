#include "app/core/entry_header.h"
#include "http/request_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace portico::app {
namespace {

using namespace std::chrono;

// Shared by all the tests here: the time zone, the fixed moment and the builders of requests and
// answered records.
class EntryHeader : public testing::Test {
 protected:
  // Local time is the zone's: the lines are checked in UTC.
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    // The C library reads TZ again only here; without this call a zone loaded earlier could stay
    // in force and shift the expected hours.
    tzset();
  }
  // Runs the request through the pipeline and keeps the result beside the fixed time and the peer.
  // Both arguments with move-only use are consumed, so a request serves one record.
  static TRequestRecord Answered(http::TBeastRequest Request, const TRequestSettings& Settings,
                                 http::TConnectionInfo Peer = {"127.0.0.1", 51234}) {
    TRequestRecord Record;
    Record.Time_Received = Noon;
    Record.Connection = std::move(Peer);
    Record.Handled = HandleRequest(http::ConvertRequest(std::move(Request)), Settings);
    return Record;
  }
  // 11 is Beast's number for HTTP/1.1. Target is passed as it stands, so percent escapes are still
  // encoded when the conversion sees them.
  static http::TBeastRequest Get(const std::string& Target) {
    return {boost::beast::http::verb::get, Target, 11};
  }
  // Despite its name this is 09:12:03.456; the milliseconds are not zero, so a line that drops
  // them fails.
  static inline const system_clock::time_point Noon =
      sys_days{December / 15 / 2026} + 9h + 12min + 3s + 456ms;
};

TEST_F(EntryHeader, SaysWhoSentWhatAtAGlance) {
  TRequestSettings Plain;
  TRequestSettings Ciphered;
  Ciphered.Crypto_Enable = true;
  http::TBeastRequest Form{boost::beast::http::verb::post, "/log", 11};
  Form.set(boost::beast::http::field::content_type, "application/x-www-form-urlencoded");
  Form.body() = "b_urlencoded=00";
  const struct {
    const char* name;
    TRequestRecord record;
    const char* line;
  } cases[] = {
      {"a card read",
       Answered(Get("/?Session_Id=S-7&Card_Id=4411&Message_Type=1&Device_Id=7&door=front"), Plain),
       "2026-12-15 09:12:03.456  127.0.0.1:51234  GET /  200  0 B  query  plain  "
       "Message_Type=1 Read_Card  Device_Id=7  Session_Id=S-7  Card_Id=4411"},
      {"only user parameters: no fields", Answered(Get("/x/y?door=1"), Plain),
       "2026-12-15 09:12:03.456  127.0.0.1:51234  GET /x/y  200  0 B  query  plain"},
      {"a Message_Type without a name", Answered(Get("/?Session_Id=S&Message_Type=9"), Plain),
       "2026-12-15 09:12:03.456  127.0.0.1:51234  GET /  200  0 B  query  plain  "
       "Message_Type=9  Session_Id=S"},
      {"an enciphered form block from IPv6", Answered(std::move(Form), Ciphered, {"::1", 40000}),
       "2026-12-15 09:12:03.456  [::1]:40000  POST /log  200  15 B  form+b_urlencoded  "
       "enciphered  -- the block \"b_urlencoded\" deciphered to nothing and does not look "
       "enciphered: does the device encipher? If not, start without --crypto (the window: "
       "untick \"Kriptolu işlem yap\")"},
      {"device text shown escaped", Answered(Get("/a%0Ab?Session_Id=S%0A-%3E%E2%80%A8"), Plain),
       "2026-12-15 09:12:03.456  127.0.0.1:51234  GET /a%0Ab  200  0 B  query  plain  "
       "Session_Id=S\\n->\\u2028"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EntryHeaderLine(c.record), c.line);
  }
}

// The path is bytes as the device sent them: UTF-8 shows as its characters, anything else
// byte by byte, so that a Latin-1 "é" and a UTF-8 one read apart and neither breaks a line.
TEST_F(EntryHeader, ThePathIsShownAsUtf8WhereItIsAndEscapedWhereItIsNot) {
  const struct {
    const char* name;
    std::string target;
    const char* shown;
  } cases[] = {
      {"UTF-8", "/caf\xC3\xA9/\xE2\x82\xAC", "/caf\xC3\xA9/\xE2\x82\xAC"},
      {"Latin-1", "/caf\xE9", "/caf\\xE9"},
      {"a sequence cut short", "/\xE2\x82/x", "/\\xE2\\x82/x"},
      {"an overlong slash", "/\xC0\xAF", "/\\xC0\\xAF"},
      {"a line separator",
       "/a\xE2\x80\xA8"
       "b",
       "/a\\u2028b"},
      {"a C1 control",
       "/a\xC2\x85"
       "b",
       "/a\\u0085b"},
      {"a bidi override", "/\xE2\x80\xAEtxt", "/\\u202Etxt"},
      {"a backslash beside a bad byte", "/\\\xFF", "/\\\\\\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string Line = EntryHeaderLine(Answered(Get(c.target), TRequestSettings{}));
    EXPECT_EQ(Line, std::string("2026-12-15 09:12:03.456  127.0.0.1:51234  GET ") + c.shown +
                        "  200  0 B  query  plain");
  }
}

// With no handled request there is no method, path or size to show: the line goes from the status
// straight to the reason.
TEST_F(EntryHeader, AFailedRequestSaysItsStatusAndWhy) {
  TRequestRecord Failed;
  Failed.Time_Received = Noon;
  Failed.Connection = {"10.0.0.2", 80};
  Failed.Status = 500;
  Failed.Failure = "'1s' is not a valid integer value for Integer type";
  EXPECT_EQ(EntryHeaderLine(Failed),
            "2026-12-15 09:12:03.456  10.0.0.2:80  500  failed: '1s' is not a valid integer "
            "value for Integer type");
}

TEST_F(EntryHeader, RefusedAndLostRequestsSayTheirStatusAndReason) {
  // Status 0 stands for a request that got no answer: it shows as a dash and the word lost, where
  // the other statuses show as rejected. An IPv6 address gets brackets, which keep its colons
  // apart from the port's.
  const struct {
    const char* address;
    std::uint16_t port;
    unsigned status;
    const char* reason;
    const char* line;
  } cases[] = {
      {"127.0.0.1", 5, 405, "method PUT not allowed",
       "2026-12-15 09:12:03.456  127.0.0.1:5  405  rejected: method PUT not allowed"},
      {"::1", 6, 431, "request head over 8192 bytes",
       "2026-12-15 09:12:03.456  [::1]:6  431  rejected: request head over 8192 bytes"},
      {"127.0.0.1", 7, 0, "request not complete within 30 s",
       "2026-12-15 09:12:03.456  127.0.0.1:7  -  lost: request not complete within 30 s"},
      {"127.0.0.1", 8, 400, "malformed request: bad\nline",
       "2026-12-15 09:12:03.456  127.0.0.1:8  400  rejected: malformed request: bad\\nline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    http::TRejection Rejection;
    Rejection.Connection = {c.address, c.port};
    Rejection.Status = c.status;
    Rejection.Reason = c.reason;
    EXPECT_EQ(RejectionLine(Noon, Rejection), c.line);
  }
}

TEST_F(EntryHeader, LocalTimeKeepsItsMillisecondsAcrossSeconds) {
  EXPECT_EQ(LocalTimeText(Noon), "2026-12-15 09:12:03.456");
  EXPECT_EQ(LocalTimeText(Noon + 1ms), "2026-12-15 09:12:03.457");
  // 456 + 544 is 1000 ms, so the second goes from 03 to 04 and the milliseconds return to three
  // zeros.
  EXPECT_EQ(LocalTimeText(Noon + 544ms), "2026-12-15 09:12:04.000");
  EXPECT_EQ(LocalTimeText(Noon - 3s), "2026-12-15 09:12:00.456");
}

// A thread keeps the text of its last millisecond: read in this order, each time must still
// give its own text (the same millisecond again, the same digits in another second, back in
// time, before 1970).
TEST_F(EntryHeader, LocalTimeReadInTurnGivesEachItsOwnText) {
  const struct {
    system_clock::time_point Time;
    const char* Text;
  } Cases[] = {
      {Noon, "2026-12-15 09:12:03.456"},
      {Noon, "2026-12-15 09:12:03.456"},
      {Noon + 1s, "2026-12-15 09:12:04.456"},
      {Noon + 1s + 999us, "2026-12-15 09:12:04.456"},
      {Noon + 1s + 1ms, "2026-12-15 09:12:04.457"},
      {Noon, "2026-12-15 09:12:03.456"},
      {Noon + 24h, "2026-12-16 09:12:03.456"},
      {sys_days{January / 1 / 1970} - 1ms, "1969-12-31 23:59:59.999"},
      {sys_days{January / 1 / 1970}, "1970-01-01 00:00:00.000"},
  };
  for (const auto& C : Cases) EXPECT_EQ(LocalTimeText(C.Time), C.Text);
}

}  // namespace
}  // namespace portico::app
