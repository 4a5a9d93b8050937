// /api/records, /api/records/ID and /api/counters over loopback: filters and paging as the
// page sends them, refusals of bad parameters, a record's detail with its raw request read
// from a capture file, and device texts that must come back as they were sent.
#include "web_fixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace portico::web::test {
namespace {

using nlohmann::json;

// A body that is not valid JSON makes the parse throw, which fails the test at that point.
json Body(const TReplyMessage& Reply) { return json::parse(Reply.body()); }

// Keeps the order of the page, so a comparison with the result checks the sorting as well as the
// selection. A reply without "records" throws instead of passing for an empty page.
std::vector<std::int64_t> Ids(const json& Page) {
  std::vector<std::int64_t> Ids;
  for (const auto& Row : Page.at("records")) Ids.push_back(Row.at("Id").get<std::int64_t>());
  return Ids;
}

// The server runs before a test adds its records, so what the tests read back was added to a book
// already being served.
class RecordApiTest : public WebTest {
 protected:
  void SetUp() override { StartServer(); }
};

TEST_F(RecordApiTest, FiltersSelectTheRecordsThatMatchAllOfThemNewestFirst) {
  // The records take the Ids 1 to 4 in the order of this table, and the expected lists below rest
  // on that: adding a row or moving one changes them.
  struct Device {
    std::uint32_t device;
    const char* session;
    const char* card;
    std::uint32_t type;
    const char* peer;
    const char* time;
    const char* params;
  } const devices[] = {
      {1001, "S-1", "1234567", 1, "127.0.0.1", "2026-12-15T10:00:00.000Z", R"([["door","front"]])"},
      {1002, "S-2", "7654321", 2, "10.0.0.5", "2026-12-15T11:30:00.000Z", R"([["door","back"]])"},
      {1001, "S-3", "1234567", 3, "10.0.0.5", "2026-12-16T09:00:00.000Z",
       R"([["badge","VISITOR"]])"},
      {1003, "S-1", "42", 4, "::1", "2026-12-16T23:59:59.999Z", R"([["door","FRONT"]])"},
  };
  for (const Device& d : devices) {
    records::TStoredRecord Record = CardRead(d.time);
    Record.Device_Id = d.device;
    Record.Session_Id = d.session;
    Record.Card_Id = d.card;
    Record.Message_Type = d.type;
    Record.Peer_Address = d.peer;
    Record.User_Params = d.params;
    Add(Record);
  }
  // An empty field is no filter, but message_type=0 is one and finds nothing. A time may be given
  // in part: to=2026-12-15T11 leaves out record 2 of 11:30, so it stands for the start of that
  // hour and not for the whole of it. Filters given together must all match: "door" is in records
  // 1, 2 and 4, and device 1001 leaves record 1.
  struct {
    const char* query;
    std::vector<std::int64_t> ids;
  } const cases[] = {
      {"", {4, 3, 2, 1}},
      {"device_id=1001", {3, 1}},
      {"device_id=", {4, 3, 2, 1}},  // an empty field is no filter
      {"device_id=999", {}},
      {"session_id=S-1", {4, 1}},
      {"session_id=S-", {4, 3, 2, 1}},  // a prefix
      {"session_id=s-1", {}},           // letter case as sent
      {"text=s-3", {3}},                // the text is looked for in the Session_Id too
      {"card_id=1234567", {3, 1}},
      {"message_type=2", {2}},
      {"message_type=0", {}},
      {"peer=10.0.0.5", {3, 2}},
      {"peer=%3A%3A1", {4}},
      {"from=2026-12-16", {4, 3}},
      {"to=2026-12-15T11", {1}},
      {"from=2026-12-15T10%3A30&to=2026-12-16T09%3A00%3A00.001", {3, 2}},
      {"text=front", {4, 1}},  // letters of either case alike
      {"text=%22badge%22", {3}},
      {"text=door&device_id=1001", {1}},
      {"device_id=1001&message_type=3&session_id=S-3&card_id=1234567&peer=10.0.0.5", {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto Reply = Get(std::string("/api/records?") + c.query);
    // Stops the test here, since an error reply has no "records" for the lines below to read.
    ASSERT_EQ(Reply.result_int(), 200) << Reply.body();
    EXPECT_EQ(Ids(Body(Reply)), c.ids);
    EXPECT_FALSE(Body(Reply).at("more").get<bool>());
  }
}

TEST_F(RecordApiTest, PagesGoBackByIdAndSayWhetherMoreMatch) {
  for (int i = 0; i < 7; ++i) Add(CardRead());
  // "before" leaves out the Id it names: of the seven records, before=5 with a limit of 3 gives 4,
  // 3, 2, and record 1 is still to come. With limit=6&before=7 the page is exactly full and
  // nothing is left, so a full page must not by itself be taken as a sign of more.
  struct {
    const char* query;
    std::vector<std::int64_t> ids;
    bool more;
  } const cases[] = {
      {"limit=3", {7, 6, 5}, true},     {"limit=3&before=5", {4, 3, 2}, true},
      {"limit=3&before=2", {1}, false}, {"limit=6&before=7", {6, 5, 4, 3, 2, 1}, false},
      {"before=1", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const json Page = Body(Get(std::string("/api/records?") + c.query));
    EXPECT_EQ(Ids(Page), c.ids);
    EXPECT_EQ(Page.at("more").get<bool>(), c.more);
  }
}

TEST_F(RecordApiTest, BadParametersAre400WithTheReasonAsJson) {
  const std::string A256(256, 'a');
  // The reason is a part of the error text; where it is just a parameter's name, the wording is
  // left open. The numbers lie just past their range: 4294967296 is 2 to the 32nd,
  // 18446744073709551616 is 2 to the 64th. A sign is refused too, %2B1 being "+1".
  struct {
    std::string query;
    const char* reason;
  } const cases[] = {
      {"text=" + A256 + "b", "text takes at most 256 characters, not 257"},
      {"text=" + std::string(8000, 'a'), "text takes at most 256 characters, not 8000"},
      // Characters, not bytes: 256 of U+00E9 pass (below), one more does not.
      {"text=" +
           [] {
             // Two bytes once decoded, so 257 characters are 514 bytes; the error must say 257.
             std::string T;
             for (int i = 0; i < 257; ++i) T += "%C3%A9";
             return T;
           }(),
       "not 257"},
      // Bytes that begin no character are counted one each.
      {"text=" +
           [] {
             // 0x80 is a UTF-8 continuation byte with no lead byte before it, so no two of these
             // join into one character.
             std::string T;
             for (int i = 0; i < 300; ++i) T += "%80";
             return T;
           }(),
       "not 300"},
      {"device_id=abc", "device_id takes a decimal number"},
      {"device_id=-1", "device_id"},
      {"device_id=4294967296", "device_id"},
      {"device_id=%2B1", "device_id"},
      {"message_type=1.5", "message_type"},
      {"card_id=0123", "card_id takes a decimal number without leading zeros"},
      {"card_id=18446744073709551616", "card_id"},
      {"from=yesterday", "from takes a UTC time"},
      {"to=2026%2F12%2F15", "to takes a UTC time"},
      {"from=2026-12-15T10%3A00%3A00.000Z0", "from"},
      {"before=0", "before takes a record Id"},
      {"before=x", "before"},
      {"limit=0", "limit takes a number from 1 to 500"},
      {"limit=501", "limit"},
      {"sort=id", "unknown parameter \"sort\""},
      {"device_id=1&device_id=2", "device_id given twice"},
  };
  for (const auto& c : cases) {
    // Shortened because some of the queries are thousands of characters long.
    SCOPED_TRACE(c.query.substr(0, 80));
    const auto Reply = Get("/api/records?" + c.query);
    EXPECT_EQ(Reply.result_int(), 400);
    EXPECT_EQ(Reply[boost::beast::http::field::content_type], "application/json; charset=utf-8");
    const std::string Error = Body(Reply).at("error").get<std::string>();
    EXPECT_NE(Error.find(c.reason), std::string::npos) << Error;
  }
}

// The accepting side of the bound that the refusals above test from 257 up.
TEST_F(RecordApiTest, ATextFilterOfTheLongestLengthIsSearched) {
  records::TStoredRecord Record = CardRead();
  const std::string Long(256, 'x');
  Record.User_Params = R"([["note",")" + Long + R"("]])";
  const std::int64_t Id = Add(Record);
  std::string Accented;
  // 256 characters, but 512 bytes decoded and 1536 in the request target: a bound counted in bytes
  // would refuse this text.
  for (int i = 0; i < 256; ++i) Accented += "%C3%A9";
  for (const std::string& Text : {Long, Accented}) {
    SCOPED_TRACE(Text.substr(0, 12));
    const auto Reply = Get("/api/records?text=" + Text);
    ASSERT_EQ(Reply.result_int(), 200) << Reply.body();
    // The accented text passes the check and is searched for, but no record holds it, so its page
    // is empty rather than an error.
    EXPECT_EQ(Ids(Body(Reply)),
              (Text == Long ? std::vector<std::int64_t>{Id} : std::vector<std::int64_t>{}));
  }
}

TEST_F(RecordApiTest, AnUnknownRecordIs404) {
  Add(CardRead());
  // The single record has Id 1, so 2 is the first Id not taken. The others cannot be a record's
  // Id, the last being beyond 64 bits; they too are answered 404, not the 400 of a bad query
  // parameter.
  for (const char* Target : {"/api/records/2", "/api/records/0", "/api/records/abc",
                             "/api/records/-1", "/api/records/99999999999999999999"}) {
    SCOPED_TRACE(Target);
    const auto Reply = Get(Target);
    EXPECT_EQ(Reply.result_int(), 404);
    EXPECT_TRUE(Body(Reply).contains("error"));
  }
}

TEST_F(RecordApiTest, DetailHasEveryFieldTheDecodedRecordAndTheReply) {
  records::TStoredRecord Record = CardRead();
  Record.Notice = "1 block deciphered to nothing";
  Record.Undeciphered = 1;
  const auto Id = Add(Record);
  const json Detail = Body(Get("/api/records/" + std::to_string(Id)));
  EXPECT_EQ(Detail.at("Id"), Id);
  EXPECT_EQ(Detail.at("Time_Received"), Record.Time_Received);
  EXPECT_EQ(Detail.at("Peer_Address"), "127.0.0.1");
  EXPECT_EQ(Detail.at("Peer_Port"), 40000);
  EXPECT_EQ(Detail.at("Device_Id"), 1001);
  // A string in the JSON, where Device_Id is a number.
  EXPECT_EQ(Detail.at("Card_Id"), "1234567");
  EXPECT_EQ(Detail.at("Log_Time"), Record.Log_Time);
  EXPECT_EQ(Detail.at("Undeciphered"), 1);
  EXPECT_EQ(Detail.at("Notice"), Record.Notice);
  // The book keeps this as JSON text, and the reply must carry it as a JSON value, not as a quoted
  // string; hence the comparison with the parsed text.
  EXPECT_EQ(Detail.at("User_Params"), json::parse(Record.User_Params));
  EXPECT_EQ(Detail.at("Record"), json::parse(Record.Record));
  // The line above found the record equal to the stored one, so the mask is already in the stored
  // text.
  EXPECT_EQ(Detail.at("Record").at("Password"), "********");
  EXPECT_EQ(Detail.at("Reply"), Record.Reply);
  // Without a capture file there is neither a raw request nor an error about one.
  EXPECT_FALSE(Detail.at("Captured").get<bool>());
  EXPECT_FALSE(Detail.contains("Raw_Request"));
  EXPECT_FALSE(Detail.contains("Raw_Request_Error"));
}

TEST_F(RecordApiTest, ARecordWhoseHandlingFailedHasNoDecodedRecord) {
  records::TStoredRecord Record = CardRead();
  Record.Status = 500;
  // An empty text is not valid JSON, so it has to become null in the reply. The key itself must
  // stay, since at() throws when it is missing.
  Record.Record.clear();
  Record.Reply = "handling failed";
  const json Detail = Body(Get("/api/records/" + std::to_string(Add(Record))));
  EXPECT_TRUE(Detail.at("Record").is_null());
  EXPECT_EQ(Detail.at("Status"), 500);
}

TEST_F(RecordApiTest, CountersCountAnsweredRejectedLostAndUndeciphered) {
  Add(CardRead());
  records::TStoredRecord Undeciphered = CardRead();
  // Two blocks in one record, yet the counter below is 1: it counts records, not blocks. The same
  // record counts as answered as well, which makes that counter 2.
  Undeciphered.Undeciphered = 2;
  Add(Undeciphered);
  records::TRejectionRow Refused;
  Refused.Status = 405;
  Book.KeepRejection(Refused);
  records::TRejectionRow Lost;  // Status 0: the connection closed within the request
  Book.KeepRejection(Lost);
  Book.KeepRejection(Lost);
  // Compared as a whole object, so a counter added to the reply fails this test until it is listed
  // here.
  const json Counters = Body(Get("/api/counters"));
  EXPECT_EQ(
      Counters,
      (json{
          {"answered", 2}, {"rejected", 1}, {"lost", 2}, {"undeciphered", 1}, {"not_stored", 0}}));
}

// A capture file in the test's own temporary folder.
class CapturedDetailTest : public WebTest {
 protected:
  // Puts the request under test at an offset other than 0, so a reader that ignores the offset
  // shows the wrong request.
  static constexpr std::string_view Before = "GET /before HTTP/1.1\r\nHost: d\r\n\r\n";
  // Content-Length must stay equal to the body, here 27 bytes: the tests expect a total of
  // Request.size(), and the length in the head is what gives that total when the request is cut.
  static constexpr std::string_view Request =
      "POST /portico HTTP/1.1\r\nHost: device\r\nContent-Type: application/x-www-form-urlencoded"
      "\r\nContent-Length: 27\r\n\r\nMessage_Type=1&Device_Id=77";
  // Bytes directly behind the request, which would show up in the text if reading went past its
  // end.
  static constexpr std::string_view After = "GET /after HTTP/1.1\r\nHost: d\r\n\r\n";

  // Starts no server, so that a test can first choose its options or rewrite the file. The process
  // id in the name keeps test processes running at once apart. The temporary stream is closed at
  // the end of its statement, so the file is complete from then on.
  void SetUp() override {
    FFile = std::filesystem::temp_directory_path() /
            ("portico-web-test-" + std::to_string(::getpid()) + ".http");
    std::ofstream(FFile, std::ios::binary) << Before << Request << After;
  }
  // The override replaces the fixture's own clean-up, so that is called by name. Removing a file
  // that is already gone is no error, which the test that deletes it relies on.
  void TearDown() override {
    WebTest::TearDown();
    std::filesystem::remove(FFile);
  }

  // The detail of a record captured at Offset of the file.
  json Detail(std::int64_t Offset) {
    // Adds a new record at each call, so cases in a loop do not share one.
    records::TStoredRecord Record = CardRead();
    Record.Capture_File = FFile.string();
    Record.Capture_Offset = Offset;
    return Body(Get("/api/records/" + std::to_string(Add(Record))));
  }

  std::filesystem::path FFile;
};

TEST_F(CapturedDetailTest, TheRawRequestIsTheOneAtItsOffsetAndNoMore) {
  StartServer();
  // The variable hides the method of the same name from its own initializer on, hence this->.
  const json Detail = this->Detail(static_cast<std::int64_t>(Before.size()));
  EXPECT_TRUE(Detail.at("Captured").get<bool>());
  const json& Raw = Detail.at("Raw_Request");
  EXPECT_EQ(Raw.at("Text"), Request);
  EXPECT_EQ(Raw.at("Total_Bytes"), Request.size());
  EXPECT_EQ(Raw.at("Shown_Bytes"), Request.size());
  EXPECT_FALSE(Raw.at("Cut").get<bool>());
  EXPECT_EQ(Raw.at("Bytes_As"), "utf-8");
}

TEST_F(CapturedDetailTest, ALongRequestIsCutAtTheBoundAndSaysSo) {
  // The length of the head with the blank line that ends it. A bound of Head + 10 keeps 10 of the
  // 27 body bytes; Head - 10 cuts before the head is complete.
  const std::size_t Head = Request.find("\r\n\r\n") + 4;
  struct {
    const char* name;
    std::size_t bound;
    bool total_known;  // the head, which gives the length, was within the bound
  } const cases[] = {
      {"in the body", Head + 10, true},
      {"in the head", Head - 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TWebOptions Options = TestOptions();
    Options.Max_Raw_Request_Bytes = c.bound;
    // The bound is an option given at the start, so each case starts a server of its own.
    StartServer(Options);
    const json Raw = Detail(static_cast<std::int64_t>(Before.size())).at("Raw_Request");
    EXPECT_EQ(Raw.at("Text"), Request.substr(0, c.bound));
    EXPECT_TRUE(Raw.at("Cut").get<bool>());
    // With the head cut, the length it gives is not known, and the total must be null rather than
    // a guess such as the bytes read so far.
    if (c.total_known)
      EXPECT_EQ(Raw.at("Total_Bytes"), Request.size());
    else
      EXPECT_TRUE(Raw.at("Total_Bytes").is_null());
  }
}

TEST_F(CapturedDetailTest, WhatBecameOfTheFileIsSaidInsteadOfTheRequest) {
  StartServer();
  // The removal holds for the cases after it, so "file gone" has to stay last. Byte 5 falls within
  // the path of the first request, "GET /before".
  struct {
    const char* name;
    std::int64_t offset;
    bool remove;
    const char* reason;
  } const cases[] = {
      {"offset past the end", 100000, false, "ends before byte 100000"},
      {"offset inside a request", 5, false, "holds no request at byte 5"},
      {"file gone", 0, true, "cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.remove) std::filesystem::remove(FFile);
    const json Detail = this->Detail(c.offset);
    EXPECT_FALSE(Detail.contains("Raw_Request"));
    const std::string Error = Detail.at("Raw_Request_Error").get<std::string>();
    EXPECT_NE(Error.find(c.reason), std::string::npos) << Error;
  }
}

TEST_F(CapturedDetailTest, BytesThatAreNotUtf8AreShownOneCharacterEach) {
  // Opening the stream empties the file that SetUp wrote, so this request lies at offset 0. The
  // bytes FD and FE occur nowhere in valid UTF-8.
  std::ofstream(FFile, std::ios::binary) << "GET /?n=\xFD\xFE HTTP/1.1\r\nHost: d\r\n\r\n";
  StartServer();
  const json Raw = Detail(0).at("Raw_Request");
  EXPECT_EQ(Raw.at("Bytes_As"), "latin-1");
  // Each byte becomes the character of the same number: FD is shown as U+00FD, FE as U+00FE.
  EXPECT_EQ(Raw.at("Text"), "GET /?n=\u00FD\u00FE HTTP/1.1\r\nHost: d\r\n\r\n");
}

// Device texts are hostile: whatever they hold, the JSON is valid, gives them back as sent,
// and holds the characters a script or a viewer could take for a line end or a change of
// direction only as escapes.
TEST_F(RecordApiTest, DeviceTextsComeBackAsSentInJsonThatHidesNothing) {
  const std::string Script = "<script>alert(1)</script>";
  const std::string Quotes = "\"quoted\" 'single' \\ back";
  const std::string Separators = "line\u2028para\u2029end";
  const std::string Controls = "bidi\u202Eevil\u2066 c1\u0085 nul\x01";
  records::TStoredRecord Record = CardRead();
  Record.Session_Id = Script;
  Record.Notice = Controls;
  // Built with the JSON library, so the quotes and the backslash are escaped and the stored text
  // is valid JSON.
  Record.User_Params =
      json::array({json::array({Script, Quotes}), json::array({"sep", Separators})}).dump();
  Record.Record = json{{"Session_Id", Script}, {"Screen", Separators}}.dump();
  Record.Reply = Quotes + Separators;
  const auto Id = Add(Record);

  for (const std::string& Target :
       {std::string("/api/records"), "/api/records/" + std::to_string(Id)}) {
    SCOPED_TRACE(Target);
    const auto Reply = Get(Target);
    EXPECT_EQ(Reply[boost::beast::http::field::content_type], "application/json; charset=utf-8");
    EXPECT_EQ(Reply["X-Content-Type-Options"], "nosniff");
    const std::string& Text = Reply.body();
    // Searched for in the body before parsing, where an escaped character is plain ASCII and a raw
    // one would be found by its UTF-8 bytes.
    for (const char* Raw : {"\u2028", "\u2029", "\u202E", "\u2066", "\u0085"})
      EXPECT_EQ(Text.find(Raw), std::string::npos) << "raw " << json(Raw).dump();
    EXPECT_EQ(Text.find('\n'), std::string::npos);
    const json Parsed = json::parse(Text);
    // The list wraps its rows in "records", while the detail is the record's object itself; from
    // here on both are checked alike.
    const json& Row = Target == "/api/records" ? Parsed.at("records").at(0) : Parsed;
    EXPECT_EQ(Row.at("Session_Id"), Script);
    EXPECT_EQ(Row.at("Notice"), Controls);
  }
  // The full parameters, the decoded record and the reply are read from the detail; a row of the
  // list has the parameters shortened, under "Params".
  const json Detail = Body(Get("/api/records/" + std::to_string(Id)));
  EXPECT_EQ(Detail.at("User_Params").at(0).at(1), Quotes);
  EXPECT_EQ(Detail.at("User_Params").at(1).at(1), Separators);
  EXPECT_EQ(Detail.at("Record").at("Screen"), Separators);
  EXPECT_EQ(Detail.at("Reply"), Quotes + Separators);
}

TEST_F(RecordApiTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  records::TStoredRecord Record = CardRead();
  // FF is no part of valid UTF-8. It becomes a single U+FFFD and the text around it stays, unlike
  // a raw request, which is shown as latin-1.
  Record.Session_Id = "S\xFF-1";
  Add(Record);
  EXPECT_EQ(Body(Get("/api/records")).at("records").at(0).at("Session_Id"), "S\uFFFD-1");
}

TEST_F(RecordApiTest, ARowShowsTheUserParametersShortened) {
  records::TStoredRecord Record = CardRead();
  std::string Long(400, 'x');
  Record.User_Params =
      json::array({json::array({"door", "front"}), json::array({"note", Long})}).dump();
  Add(Record);
  const std::string Params = Body(Get("/api/records")).at("records").at(0).at("Params");
  // True only when the text begins with this: rfind from position 0 can match nowhere else.
  EXPECT_EQ(Params.rfind("door=front, note=xxx", 0), 0u) << Params;
  EXPECT_LT(Params.size(), 200u);
  // The ellipsis U+2026 is three bytes in UTF-8, hence the last three. It marks the cut, and the
  // 200 above is a bound in bytes that includes it.
  EXPECT_EQ(Params.substr(Params.size() - 3), "\u2026");
}

}  // namespace
}  // namespace portico::web::test
