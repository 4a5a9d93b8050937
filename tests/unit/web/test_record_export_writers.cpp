// The export writers on their own: a CSV cell as a spreadsheet reads it, the CSV rows read
// back by an RFC 4180 reader, each JSON line an object, and a HAR entry rebuilt from a
// capture or said to have none.
#include "web/record_export_csv.h"
#include "web/record_export_har.h"
#include "web/record_export_jsonl.h"
#include "web_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace portico::web::test {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// RFC 4180's reading of Text: rows end in CR LF, a quoted cell may hold anything with its
// quotes doubled. Fails the test on text that is not CSV.
TRows ReadCsv(std::string_view Text) {
  // Reading starts with one row holding one empty cell, so the code below can add to the last cell
  // without asking whether there is one. Empty text therefore reads as one row, not none.
  TRows Rows(1, std::vector<std::string>(1));
  std::size_t I = 0;
  while (I < Text.size()) {
    // Fetched anew on each turn, because adding a cell or a row may move the strings and leave an
    // older reference dangling.
    std::string& Cell = Rows.back().back();
    const char C = Text[I];
    // A quote opens a quoted cell just at the cell's start; after other text it falls through to
    // the failure below.
    if (C == '"' && Cell.empty()) {
      for (++I;; ++I) {
        if (I >= Text.size()) {
          ADD_FAILURE() << "a quoted cell does not end";
          return Rows;
        }
        if (Text[I] == '"') {
          if (I + 1 < Text.size() && Text[I + 1] == '"') {
            Cell += '"';
            ++I;
            continue;
          }
          // Steps past the closing quote, since the continue after this loop skips the step at the
          // bottom of the outer one.
          ++I;
          break;
        }
        Cell += Text[I];
      }
      continue;
    }
    if (C == ',') {
      Rows.back().emplace_back();
    } else if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') {
      // Moves onto the LF, which the step at the bottom then passes. A CR with no LF after it is
      // not a row's end and is kept as text.
      ++I;
      // A row is opened when more text follows, so the last CR LF adds no empty row: "a" CR LF
      // reads as one row.
      if (I + 1 < Text.size()) Rows.emplace_back(1);
    } else {
      EXPECT_NE(C, '"') << "a quote inside an unquoted cell";
      EXPECT_NE(C, '\n') << "a bare LF outside quotes";
      Cell += C;
    }
    ++I;
  }
  return Rows;
}

// Two separate steps show in the cases. A guarding apostrophe goes before a first character that a
// spreadsheet could take for a formula; quotes go around a cell with a comma, a quote or a line
// end. "-a,b" needs both, and the guard goes inside the quotes. A leading tab is guarded but needs
// no quotes, a leading CR needs both.
TEST(CsvCell, GuardsFormulasAndQuotesWhatNeedsIt) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Written;
  } Cases[] = {
      {"plain text stands", "front door", "front door"},
      {"empty", "", ""},
      {"a formula", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"plus", "+1", "'+1"},
      {"minus", "-1", "'-1"},
      {"at", "@SUM(A1)", "'@SUM(A1)"},
      {"a leading tab", "\tx", "'\tx"},
      {"a leading CR", "\rx", "\"'\rx\""},
      {"a sign later stands", "a=b-c", "a=b-c"},
      {"a space before the sign stands", " =1", " =1"},
      {"a comma", "a,b", "\"a,b\""},
      {"a quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"an LF", "a\nb", "\"a\nb\""},
      {"guarded and quoted", "-a,b", "\"'-a,b\""},
      {"UTF-8 stands", "Kapı açıldı", "Kapı açıldı"},
      {"bytes that are not UTF-8 stand", "\xff\xfe", "\xff\xfe"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A cell is already there, so the check also shows that AppendCsvText adds to Out and leaves
    // what it held alone.
    std::string Out = "x,";
    AppendCsvText(Out, C.Text);
    EXPECT_EQ(Out, "x," + C.Written);
    // What a reader gets back is the text with its guard.
    const TRows Rows = ReadCsv(Out + "\r\n");
    ASSERT_EQ(Rows.size(), 1u);
    ASSERT_EQ(Rows[0].size(), 2u);
    // Guarded is worked out from the case: an apostrophe in Written that Text does not have. A
    // case whose own text has an apostrophe would count as unguarded, so a guarded one of that
    // kind would need a flag of its own.
    const bool Guarded =
        C.Written.find('\'') != std::string::npos && C.Text.find('\'') == std::string::npos;
    EXPECT_EQ(Rows[0][1], (Guarded ? "'" : "") + C.Text);
  }
}

TEST(CsvWriter, HeaderOfTheColumnsThenOneRowPerRecordReadBackWhole) {
  records::TStoredRecord Record = CardRead();
  Record.Id = 7;
  // One value with a line end, a comma and quotes, so the row survives only if quoting and
  // doubling both work.
  Record.Session_Id = "line one\r\nline two, \"quoted\"";
  Record.Card_Id = "-5";   // a device's text, guarded
  Record.Reader_Num = -3;  // a number the server writes, not guarded
  Record.Capture_File = "/tmp/c.http";
  Record.Capture_Offset = 120;
  records::TStoredRecord Uncaptured = CardRead();
  Uncaptured.Id = 6;
  Uncaptured.Enciphered = true;

  const auto Writer = MakeCsvWriter();
  Writer->Begin();
  Writer->Add(Record);
  // Take hands over what was written since the last Take. Joining the two parts must give one
  // unbroken file, as when an export is sent in pieces.
  const std::string First = Writer->Take();
  Writer->Add(Uncaptured);
  // An empty reason means the export was not cut, so no closing row is due: the three rows below
  // are the header and two records.
  Writer->End({});
  const std::string Text = First + Writer->Take();

  // The UTF-8 byte order mark, by which spreadsheets know the encoding. The CSV reader does not
  // know it, so it is cut off before reading, or it would become part of the first column's name.
  ASSERT_EQ(Text.substr(0, 3), "\xEF\xBB\xBF");
  const TRows Rows = ReadCsv(std::string_view(Text).substr(3));
  ASSERT_EQ(Rows.size(), 3u);
  std::vector<std::string> Names;
  // The expected header comes from the same list of record fields, so a new field needs no change
  // here, but the columns must follow the list's order.
  records::ForEachRecordField([&](const auto& Field) { Names.emplace_back(Field.Name); });
  EXPECT_EQ(Rows[0], Names);
  // Looks a cell up by its column's name, so the checks do not depend on positions. A row too
  // short for the column throws from at().
  const auto Cell = [&](std::size_t Row, std::string_view Name) {
    for (std::size_t I = 0; I < Names.size(); ++I)
      if (Names[I] == Name) return Rows[Row].at(I);
    ADD_FAILURE() << "no column " << Name;
    return std::string();
  };
  EXPECT_EQ(Rows[1].size(), Names.size());
  EXPECT_EQ(Cell(1, "Id"), "7");
  EXPECT_EQ(Cell(1, "Session_Id"), Record.Session_Id);
  EXPECT_EQ(Cell(1, "Card_Id"), "'-5");
  EXPECT_EQ(Cell(1, "Reader_Num"), "-3");
  EXPECT_EQ(Cell(1, "User_Params"), Record.User_Params);
  EXPECT_EQ(Cell(1, "Record"), Record.Record);
  EXPECT_EQ(Cell(1, "Reply"), Record.Reply);
  EXPECT_EQ(Cell(1, "Capture_Offset"), "120");
  EXPECT_EQ(Cell(1, "Enciphered"), "0");
  EXPECT_EQ(Cell(2, "Enciphered"), "1");
  // Without a capture the cell is empty and not 0, since 0 is a valid offset: that of a file's
  // first request.
  EXPECT_EQ(Cell(2, "Capture_Offset"), "");
}

TEST(CsvWriter, SaysInALastRowWhyItStopped) {
  const auto Writer = MakeCsvWriter();
  Writer->Begin();
  Writer->Add(CardRead());
  // The reason has a comma in it, so it must be quoted to come back as the single cell expected
  // below.
  Writer->End("the export stops at 1 records, and more match");
  const std::string Text = Writer->Take();
  const TRows Rows = ReadCsv(std::string_view(Text).substr(3));
  ASSERT_EQ(Rows.size(), 3u);
  EXPECT_EQ(Rows[2],
            std::vector<std::string>{"# truncated: the export stops at 1 records, and more match"});
}

TEST(JsonLinesWriter, EachLineIsOneRecordsObjectAndTheLastSaysWhyItStopped) {
  records::TStoredRecord Record = CardRead();
  Record.Id = 3;
  // The line feed must be written as an escape, or getline would split this record in two and
  // neither half would parse.
  Record.Session_Id = "two\nlines \u2028 and a separator";
  const auto Writer = MakeJsonLinesWriter();
  Writer->Begin();
  Writer->Add(Record);
  // The same object is changed after it was added; the first line must still say 3, so a record
  // has to be written out when it is added.
  Record.Id = 2;
  Writer->Add(Record);
  Writer->End("stopped early");
  std::istringstream Lines(Writer->Take());
  std::vector<nlohmann::json> Read;
  for (std::string Line; std::getline(Lines, Line);) {
    Read.push_back(nlohmann::json::parse(Line));
    EXPECT_TRUE(Read.back().is_object()) << Line;
  }
  ASSERT_EQ(Read.size(), 3u);
  EXPECT_EQ(Read[0]["Id"], 3);
  EXPECT_EQ(Read[0]["Session_Id"], Record.Session_Id);
  // User_Params is JSON kept as text in the record; the export puts it in as a value, not as a
  // string of escaped JSON.
  EXPECT_EQ(Read[0]["User_Params"], nlohmann::json::parse(Record.User_Params));
  EXPECT_FALSE(Read[0].contains("Raw_Request"));
  EXPECT_EQ(Read[1]["Id"], 2);
  EXPECT_EQ(Read[2], nlohmann::json({{"truncated", "stopped early"}}));
}

class HarWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FFile = std::filesystem::temp_directory_path() /
            ("portico-har-" + std::to_string(::getpid()) + ".http");
  }
  void TearDown() override { std::filesystem::remove(FFile); }

  // Writes Bytes as the capture file; returns its path.
  std::string Capture(std::string_view Bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before its path is returned. Opening it empties the file: a second call replaces the first
    // capture, and a test that needs several requests joins them in one call.
    std::ofstream(FFile, std::ios::binary) << Bytes;
    return FFile.string();
  }

  // The log of a HAR holding Records, checked to be whole.
  static nlohmann::json Har(const std::vector<records::TStoredRecord>& Records,
                            std::string_view Stopped = {}, std::size_t Max_Raw = 64 * 1024) {
    // Max_Raw is the most bytes of a raw request the writer will take in; the tests lower it to
    // reach the case of one too large.
    const auto Writer = MakeHarWriter({"1.2.3", Max_Raw});
    Writer->Begin();
    // The text is taken after each step, as an export does. The parts are not JSON by themselves;
    // parsing them joined shows that commas and brackets fit across the steps.
    std::string Text = Writer->Take();
    for (const auto& Record : Records) {
      Writer->Add(Record);
      Text += Writer->Take();
    }
    Writer->End(Stopped);
    Text += Writer->Take();
    const nlohmann::json Har = nlohmann::json::parse(Text);
    const nlohmann::json& Log = Har.at("log");
    EXPECT_EQ(Log.at("version"), "1.2");
    EXPECT_EQ(Log.at("creator"), nlohmann::json({{"name", "Portico"}, {"version", "1.2.3"}}));
    for (const auto& Entry : Log.at("entries")) {
      // The keys checked in these loops are those a HAR reader expects in each entry, whatever the
      // capture could give, so every test that calls Har checks them too.
      for (const char* Key : {"startedDateTime", "time", "request", "response", "cache", "timings"})
        EXPECT_TRUE(Entry.contains(Key)) << Key;
      for (const char* Key : {"method", "url", "httpVersion", "cookies", "headers", "queryString",
                              "headersSize", "bodySize"})
        EXPECT_TRUE(Entry["request"].contains(Key)) << Key;
      for (const char* Key : {"status", "statusText", "httpVersion", "cookies", "headers",
                              "content", "redirectURL", "headersSize", "bodySize"})
        EXPECT_TRUE(Entry["response"].contains(Key)) << Key;
    }
    return Log;
  }

 private:
  std::filesystem::path FFile;
};

TEST_F(HarWriterTest, AnEntryIsRebuiltFromItsCapture) {
  const std::string Other = "GET /other HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string Sent =
      "POST /portico?Session_Id=S-1&door=%C3%B6n HTTP/1.1\r\nHost: 10.0.0.5:5000\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\n"
      "Card_Id=42&";
  // Other requests stand before and after the one wanted, so the writer must start at the offset,
  // byte 32, and stop after the 11 bytes that Content-Length names.
  const std::string Path = Capture(Other + Sent + Other);
  records::TStoredRecord Record = CardRead();
  Record.Id = 9;
  Record.Status = 200;
  Record.Capture_File = Path;
  Record.Capture_Offset = static_cast<std::int64_t>(Other.size());

  const nlohmann::json Log = Har({Record});
  ASSERT_EQ(Log["entries"].size(), 1u);
  const nlohmann::json& Entry = Log["entries"][0];
  EXPECT_EQ(Entry["startedDateTime"], Record.Time_Received);
  const nlohmann::json& Request = Entry["request"];
  EXPECT_EQ(Request["method"], "POST");
  // The URL is put together from the Host header and the request's target, with its escapes as
  // sent; queryString below holds the decoded values, %C3%B6 as ö.
  EXPECT_EQ(Request["url"], "http://10.0.0.5:5000/portico?Session_Id=S-1&door=%C3%B6n");
  EXPECT_EQ(Request["httpVersion"], "HTTP/1.1");
  EXPECT_EQ(Request["headers"][0], nlohmann::json({{"name", "Host"}, {"value", "10.0.0.5:5000"}}));
  EXPECT_EQ(Request["headers"].size(), 3u);
  EXPECT_EQ(Request["queryString"], nlohmann::json::parse(R"([{"name":"Session_Id","value":"S-1"},)"
                                                          R"({"name":"door","value":"ön"}])"));
  EXPECT_EQ(Request["postData"]["mimeType"], "application/x-www-form-urlencoded");
  EXPECT_EQ(Request["postData"]["text"], "Card_Id=42&");
  EXPECT_EQ(Request["bodySize"], 11);
  // The head's size includes the blank line, so it is all of Sent but the 11 bytes of body.
  EXPECT_EQ(Request["headersSize"], Sent.size() - 11);
  EXPECT_EQ(Entry["response"]["status"], 200);
  // The capture holds just the request; the response's status and text come from the record.
  EXPECT_EQ(Entry["response"]["content"]["text"], Record.Reply);
  EXPECT_EQ(Entry["comment"], "record 9");
}

TEST_F(HarWriterTest, WhatTheCaptureCannotGiveIsSaid) {
  records::TStoredRecord Uncaptured = CardRead();
  Uncaptured.Id = 4;
  Uncaptured.Method = "POST";
  records::TStoredRecord Gone = CardRead();
  Gone.Id = 3;
  Gone.Capture_File = "/nonexistent/portico/capture.http";
  Gone.Capture_Offset = 0;
  records::TStoredRecord Latin1 = CardRead();
  Latin1.Id = 2;
  // The two body bytes are not UTF-8, which JSON text has to be. They are read as Latin-1, each
  // byte becoming the character of the same number, FF as U+00FF, and the entry's comment says so.
  Latin1.Capture_File = Capture("POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n\xff\xfe");
  Latin1.Capture_Offset = 0;
  records::TStoredRecord Cut = CardRead();
  Cut.Id = 1;
  // Shares the file above. It is exported by itself at the end, with a smaller limit.
  Cut.Capture_File = Latin1.Capture_File;
  Cut.Capture_Offset = 0;

  const nlohmann::json Log = Har({Uncaptured, Gone, Latin1}, "stopped early");
  ASSERT_EQ(Log["entries"].size(), 3u);
  const nlohmann::json& None = Log["entries"][0];
  EXPECT_EQ(None["request"]["method"], "POST");
  // Names under .invalid never resolve, so the made-up host cannot be taken for a real one or be
  // reached by replaying the entry.
  EXPECT_EQ(None["request"]["url"], "http://portico.invalid/portico");
  EXPECT_EQ(None["comment"], "record 4: the raw request was not captured");
  const std::string Gone_Comment = Log["entries"][1]["comment"];
  EXPECT_NE(Gone_Comment.find("cannot be read"), std::string::npos) << Gone_Comment;
  EXPECT_NE(Gone_Comment.find(Gone.Capture_File), std::string::npos) << Gone_Comment;
  const nlohmann::json& Bytes = Log["entries"][2];
  // No Host header: the URL says its host is unknown.
  EXPECT_EQ(Bytes["request"]["url"], "http://portico.invalid/");
  EXPECT_EQ(Bytes["request"]["postData"]["text"], "\u00ff\u00fe");
  EXPECT_NE(Bytes["comment"].get<std::string>().find("Latin-1"), std::string::npos);
  // The log's own comment carries the count and the reason for stopping, since a HAR has no last
  // row to put them in.
  EXPECT_EQ(Log["comment"], "3 records, newest first; stopped early");

  // The capture is 40 bytes: 38 of head and 2 of body. A limit of 39 is one too few, so the entry
  // gives -1, HAR's sign for an unknown size, and points to the route that serves the raw request.
  const nlohmann::json Short = Har({Cut}, {}, 39);
  const nlohmann::json& Entry = Short["entries"][0];
  EXPECT_EQ(Entry["request"]["bodySize"], -1);
  EXPECT_NE(Entry["comment"].get<std::string>().find("/api/records/1/raw"), std::string::npos)
      << Entry["comment"];
}

}  // namespace
}  // namespace portico::web::test
