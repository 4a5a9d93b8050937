// The exports as the page serves them: every record the filters select, newest first and
// once each, across batches and pieces, from memory and from a store's file; the cap said
// at the end; the downloads' heads; an export slot given back when its client goes; and a
// record's raw request as captured.
#include "tests/unit/support/wait_until.h"
#include "web/record_export.h"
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

// The Ids of a JSON lines export's records, and its last line when that is no record.
struct TLines {
  std::vector<std::int64_t> Ids;
  // Empty when no line has the key, which is how a test tells a whole export from one that was
  // cut. Where in the body the line stood is not checked.
  std::optional<nlohmann::json> Truncated;
};

// Takes the joined body, not single pieces, since a piece may be cut by size and the reader works
// by lines. Ids keep the order of the lines, so comparing them checks order, gaps and repeats at
// once. An empty body gives no Ids and no Truncated.
TLines ReadLines(const std::string& Body) {
  TLines Read;
  std::istringstream Lines(Body);
  for (std::string Line; std::getline(Lines, Line);) {
    // parse throws on a line that is blank or not whole JSON, so a damaged record fails the test
    // here instead of going missing from Ids.
    const auto Json = nlohmann::json::parse(Line);
    if (Json.contains("truncated"))
      Read.Truncated = Json;
    else
      Read.Ids.push_back(Json.at("Id"));
  }
  return Read;
}

// Every piece of an export, joined; Pieces counts them.
std::string Drain(const std::function<std::optional<std::string>()>& Next, std::size_t& Pieces,
                  std::size_t& Largest) {
  std::string Body;
  // Both are set anew on entry, so a test can pass the same two variables to several exports.
  Pieces = Largest = 0;
  // An empty optional ends the export. An empty string is still a piece: it is counted and the
  // loop goes on.
  while (auto Piece = Next()) {
    ++Pieces;
    Largest = std::max(Largest, Piece->size());
    Body += *Piece;
    // Bounded: a stream that never ends fails instead of hanging.
    if (Pieces > 100000) {
      // ADD_FAILURE marks the test as failed but does not leave the function, so the break is what
      // stops the loop; the caller gets what was joined so far.
      ADD_FAILURE() << "the export does not end";
      break;
    }
  }
  return Body;
}

// Both ends are included: Descending(5, 3) gives 5, 4, 3. A From below To gives an empty list.
std::vector<std::int64_t> Descending(std::int64_t From, std::int64_t To) {
  std::vector<std::int64_t> Ids;
  for (std::int64_t Id = From; Id >= To; --Id) Ids.push_back(Id);
  return Ids;
}

// The parameter picks where the book keeps its records: true for a store's file, false for memory.
// Each TEST_P below runs once with either, on a fresh book whose Ids start at 1.
class RecordExportTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    records::TRecordBookOptions Options;
    if (GetParam()) {
      // The process id keeps test programs that run side by side out of each other's folders.
      FFolder =
          std::filesystem::temp_directory_path() / ("portico-export-" + std::to_string(::getpid()));
      std::filesystem::create_directories(FFolder);
      Options.Store_Path = (FFolder / "records.db").string();
    }
    FBook = std::make_unique<records::TRecordBook>(Options);
  }
  void TearDown() override {
    // The book goes before its folder, so that it is done with the store's file when the file is
    // removed. In memory FFolder stays empty, and nothing is deleted.
    FBook.reset();
    if (!FFolder.empty()) std::filesystem::remove_all(FFolder);
  }

  std::unique_ptr<records::TRecordBook> FBook;

 private:
  std::filesystem::path FFolder;
};

TEST_P(RecordExportTest, EveryRecordTheFiltersSelectOnceNewestFirstInBoundedPieces) {
  // More than two batches; with a store, not flushed: the export waits for the writer.
  for (int I = 1; I <= 1203; ++I) {
    records::TStoredRecord Record = CardRead();
    Record.Device_Id = I % 3 == 0 ? 7 : 8;
    // Gives the records bulk: 1203 replies of 200 bytes are 240,600 bytes, near fifteen pieces of
    // 16 KiB, which leaves room above the ten asked for below.
    Record.Reply = std::string(200, 'r');
    FBook->Add(Record);
  }
  TExportOptions Options;
  Options.Format = TExportFormat::Json_Lines;
  Options.Piece_Bytes = 16 * 1024;
  std::size_t Pieces = 0;
  std::size_t Largest = 0;
  const auto All = ReadLines(Drain(RecordExport(*FBook, {}, Options), Pieces, Largest));
  EXPECT_EQ(All.Ids, Descending(1203, 1));
  EXPECT_FALSE(All.Truncated);
  // A piece is sent once it holds its bytes: it passes them by one record at most.
  EXPECT_GT(Pieces, 10u);
  // 16,384 + 4,096 = 20,480 bytes; the 4,096 is the room for that one last record, so longer test
  // records would need more.
  EXPECT_LT(Largest, Options.Piece_Bytes + 4096);

  records::TRecordFilter Sevens;
  Sevens.Device_Id = 7;
  // A filter's own bound must hold together with the device across batches. 1000 is no multiple of
  // 3, so the first Id expected is 999 and 1002 is the nearest one left out.
  Sevens.Before_Id = 1000;
  const auto Filtered = ReadLines(Drain(RecordExport(*FBook, Sevens, Options), Pieces, Largest));
  std::vector<std::int64_t> Expected;
  for (std::int64_t Id = 999; Id >= 1; --Id)
    if (Id % 3 == 0) Expected.push_back(Id);
  EXPECT_EQ(Filtered.Ids, Expected);
}

// Max_Records is the server's cap and Limit is what the client asked for. The truncated line is
// due when the cap ends the export while the client would still have got more: cap 3 and limit 4
// over five records is a cut, cap 9 and limit 2 is not.
TEST_P(RecordExportTest, TheCapIsSaidOnlyWhenMoreRecordsMatch) {
  for (int I = 0; I < 5; ++I) FBook->Add(CardRead());
  const struct {
    const char* Name;
    std::uint64_t Max;
    std::optional<std::uint64_t> Limit;
    std::vector<std::int64_t> Ids;
    bool Truncated;
  } Cases[] = {
      {"below what matches", 3, {}, {5, 4, 3}, true},
      {"exactly what matches", 5, {}, {5, 4, 3, 2, 1}, false},
      {"beyond what matches", 9, {}, {5, 4, 3, 2, 1}, false},
      {"a limit asked for is not a cut", 9, 2, {5, 4}, false},
      {"a limit beyond the cap", 3, 4, {5, 4, 3}, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TExportOptions Options;
    Options.Format = TExportFormat::Json_Lines;
    Options.Max_Records = C.Max;
    Options.Limit = C.Limit;
    std::size_t Pieces = 0;
    std::size_t Largest = 0;
    const auto Read = ReadLines(Drain(RecordExport(*FBook, {}, Options), Pieces, Largest));
    EXPECT_EQ(Read.Ids, C.Ids);
    // Must be an ASSERT: the next check reads through Truncated, which may be empty if this fails.
    ASSERT_EQ(Read.Truncated.has_value(), C.Truncated);
    if (C.Truncated) {
      // The 3 is the cap of both cases that are cut; a new cut case with another Max needs its own
      // number here.
      EXPECT_NE(Read.Truncated->at("truncated").get<std::string>().find("stops at 3"),
                std::string::npos);
    }
  }
}

TEST_P(RecordExportTest, RecordsAddedDuringTheExportAreNotInIt) {
  for (int I = 0; I < 600; ++I) FBook->Add(CardRead());
  TExportOptions Options;
  Options.Format = TExportFormat::Json_Lines;
  Options.Piece_Bytes = 1024;
  const auto Next = RecordExport(*FBook, {}, Options);
  // Taking the first piece sets the export going before more records come. With pieces of about 1
  // KiB and 600 records, most of the export is still to be read at this point.
  std::string Body = *Next();
  for (int I = 0; I < 10; ++I) FBook->Add(CardRead());
  while (auto Piece = Next()) Body += *Piece;
  // The ten late records have Ids 601 to 610. They must neither appear nor push older records out
  // of a later batch, so the list is exactly 600 down to 1.
  EXPECT_EQ(ReadLines(Body).Ids, Descending(600, 1));
}

// The last argument names the runs, so a failure reads as .../Store or .../Memory instead of /0 or
// /1.
INSTANTIATE_TEST_SUITE_P(Books, RecordExportTest, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Store" : "Memory"; });

class ExportRouteTest : public WebTest {};

TEST_F(ExportRouteTest, EachExportIsADownloadOfItsTypeSentInChunks) {
  StartServer();
  for (int I = 0; I < 3; ++I) Add(CardRead());
  const struct {
    const char* Target;
    const char* Type;
    const char* File;
  } Cases[] = {
      {"/api/records.csv", "text/csv; charset=utf-8", "portico-records.csv"},
      {"/api/records.jsonl", "application/x-ndjson; charset=utf-8", "portico-records.jsonl"},
      {"/api/records.har", "application/json; charset=utf-8", "portico-records.har"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Target);
    const auto Reply = Get(C.Target);
    EXPECT_EQ(Reply.result_int(), 200u);
    EXPECT_EQ(Reply[boost::beast::http::field::content_type], C.Type);
    EXPECT_EQ(Reply[boost::beast::http::field::content_disposition],
              "attachment; filename=\"" + std::string(C.File) + "\"");
    // The export is made while it is sent, so its length is not known when the head goes out;
    // chunks mark its end instead.
    EXPECT_TRUE(Reply.chunked());
    EXPECT_EQ(Reply[boost::beast::http::field::cache_control], "no-store");
    EXPECT_FALSE(Reply.body().empty());
    // HEAD must answer with the same download head and no body.
    const auto Head = Request("HEAD", C.Target);
    EXPECT_EQ(Head.result_int(), 200u);
    EXPECT_EQ(Head[boost::beast::http::field::content_disposition],
              Reply[boost::beast::http::field::content_disposition]);
    EXPECT_TRUE(Head.body().empty());
  }
  // Here limit and filter come from the query: of Ids 1 to 3 the newest two remain. It relies on
  // CardRead giving its records device 1001.
  const auto Jsonl = Get("/api/records.jsonl?limit=2&device_id=1001");
  EXPECT_EQ(ReadLines(Jsonl.body()).Ids, (std::vector<std::int64_t>{3, 2}));
  // before leaves out the Id it names: before=3 selects 2 and 1.
  const auto Har = nlohmann::json::parse(Get("/api/records.har?before=3").body());
  EXPECT_EQ(Har["log"]["entries"].size(), 2u);
}

TEST_F(ExportRouteTest, TheConnectionGoesOnAfterAnExportAndItsHead) {
  StartServer();
  for (int I = 0; I < 700; ++I) Add(CardRead());
  TLoopbackClient Client(Port());
  // Pipelined: each answer is whole before the next begins.
  Client.Send("GET /api/records.jsonl HTTP/1.1\r\nHost: " + Host() +
              "\r\n\r\nHEAD /api/records.csv HTTP/1.1\r\nHost: " + Host() +
              "\r\n\r\nGET /api/counters HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
  const auto Export = Client.ReadReply();
  EXPECT_EQ(ReadLines(Export.body()).Ids, Descending(700, 1));
  EXPECT_TRUE(Export.keep_alive());
  // A HEAD reply names chunked encoding yet carries no chunks. The reader has to be told so, or it
  // would take the counters' reply for this one's body.
  const auto Head = Client.ReadReply(true);
  EXPECT_EQ(Head.result_int(), 200u);
  EXPECT_TRUE(Head.chunked());
  const auto Counters = Client.ReadReply();
  EXPECT_EQ(Counters.result_int(), 200u);
  // Reading the records out has not changed the count: 700 added, 700 answered.
  EXPECT_EQ(nlohmann::json::parse(Counters.body()).at("answered"), 700);
}

TEST_F(ExportRouteTest, AnExportIsRefusedAsTheRecordsAre) {
  StartServer();
  const struct {
    const char* Name;
    const char* Target;
    const char* More_Headers;
    unsigned Status;
  } Cases[] = {
      {"a bad filter", "/api/records.csv?device_id=x", "", 400},
      {"an unknown parameter", "/api/records.jsonl?colour=red", "", 400},
      {"another site", "/api/records.har", "Sec-Fetch-Site: cross-site\r\n", 403},
      {"a path beyond the export", "/api/records.csv/1", "", 404},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Reply = Request("GET", C.Target, {}, C.More_Headers);
    EXPECT_EQ(Reply.result_int(), C.Status);
    // A refusal must not be offered as a file, or the browser would save the error under the
    // export's name.
    EXPECT_TRUE(Reply[boost::beast::http::field::content_disposition].empty());
  }
  EXPECT_EQ(Request("POST", "/api/records.csv").result_int(), 405u);
}

TEST_F(ExportRouteTest, BeyondItsExportsThePageSays503UntilOneClientGoes) {
  TWebOptions Options = TestOptions();
  Options.Max_Exports = 1;
  StartServer(Options);
  // Far more than the sockets' buffers hold: the first export waits for its client.
  records::TStoredRecord Big = CardRead();
  // 2000 replies of 8 KiB come to about 16 MB.
  Big.Reply = std::string(8 * 1024, 'r');
  for (int I = 0; I < 2000; ++I) Add(Big);

  auto Slow = std::make_unique<TLoopbackClient>(Port());
  Slow->Send("GET /api/records.csv HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
  // Reading just the head shows that the export has begun and holds the one slot; leaving the rest
  // unread keeps it there while the next request is made.
  Slow->ReadUntil("\r\n\r\n");
  const auto Busy = Get("/api/records.jsonl");
  EXPECT_EQ(Busy.result_int(), 503u);
  EXPECT_NE(Busy.body().find("exports"), std::string::npos) << Busy.body();
  // The page's other queries still go.
  EXPECT_EQ(Get("/api/records?limit=1").result_int(), 200u);

  // Closes the connection in the middle of the export. The server learns of it in its own time,
  // hence the wait; each try that succeeds also takes and returns a slot, and limit=1 keeps that
  // short.
  Slow.reset();
  EXPECT_TRUE(portico::test::WaitUntil(
      [&] { return Get("/api/records.jsonl?limit=1").result_int() == 200; },
      std::chrono::seconds(20)));
}

class RawRequestTest : public WebTest {
 protected:
  void SetUp() override {
    FFile = std::filesystem::temp_directory_path() /
            ("portico-raw-" + std::to_string(::getpid()) + ".http");
  }
  void TearDown() override {
    // The base's teardown runs first, so the capture file is still there until it is done.
    WebTest::TearDown();
    std::filesystem::remove(FFile);
  }
  std::filesystem::path FFile;
};

TEST_F(RawRequestTest, TheBytesAsCapturedOrA404SayingWhichIsGone) {
  StartServer();
  const std::string First = "GET /?a=1 HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string Second = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n\x00\xff\r\n";
  std::ofstream(FFile, std::ios::binary) << First << std::string_view(Second.data(), Second.size());
  records::TStoredRecord Captured = CardRead();
  Captured.Capture_File = FFile.string();
  // The second request starts where the first ends, at byte 31, so a reader that ignored the
  // offset would return the first one.
  Captured.Capture_Offset = static_cast<std::int64_t>(First.size());
  const std::int64_t Id = Add(Captured);
  const std::int64_t Uncaptured = Add(CardRead());
  records::TStoredRecord Gone = Captured;
  // Same offset as the captured record, but a path where no file was written, so opening it is
  // what fails.
  Gone.Capture_File = FFile.string() + ".gone";
  const std::int64_t Gone_Id = Add(Gone);

  const auto Reply = Get("/api/records/" + std::to_string(Id) + "/raw");
  EXPECT_EQ(Reply.result_int(), 200u);
  EXPECT_EQ(Reply.body(), Second);
  EXPECT_EQ(Reply[boost::beast::http::field::content_type], "application/octet-stream");
  EXPECT_EQ(Reply[boost::beast::http::field::content_disposition],
            "attachment; filename=\"record-" + std::to_string(Id) + ".http\"");

  const struct {
    const char* Name;
    std::string Target;
    const char* Says;
  } Cases[] = {
      {"no such record", "/api/records/999/raw", "no record 999"},
      {"not captured", "/api/records/" + std::to_string(Uncaptured) + "/raw", "not captured"},
      {"capture gone", "/api/records/" + std::to_string(Gone_Id) + "/raw", "cannot be opened"},
      {"not a number", "/api/records/x/raw", "no record x"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Refused = Get(C.Target);
    EXPECT_EQ(Refused.result_int(), 404u);
    // The route answers with bytes when it succeeds, but its refusals are JSON like the rest of
    // the API's errors.
    EXPECT_EQ(Refused[boost::beast::http::field::content_type], Json_Type);
    EXPECT_NE(Refused.body().find(C.Says), std::string::npos) << Refused.body();
  }
}

}  // namespace
}  // namespace portico::web::test
