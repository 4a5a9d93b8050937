// A body sent piece by piece (TWebResponse::Stream, what the exports answer with), over
// loopback: pieces in chunks as they come, an empty piece asked again, a failure cutting
// the body short and said, and a client that goes stopping the pieces.
#include "tests/unit/support/wait_until.h"
#include "web_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace portico::web::test {
namespace {

using portico::test::WaitUntil;

class ExportStreamTest : public WebTest {
 protected:
  // GET /api/test/failing gives "abc", an empty piece, then throws; GET /api/test/endless
  // gives 64 KiB pieces for as long as it is asked, counting them.
  TWebOptions Options() {
    TWebOptions Options = TestOptions();
    Options.Max_Exports = 1;
    Options.Report_Failure = [this](const std::string& What) {
      const std::lock_guard Lock(FMutex);
      FFailures += What + "\n";
    };
    Options.Api_Routes = {
        {"GET", "/api/test/failing",
         [](const TApiCall&) {
           TWebResponse Response;
           Response.Content_Type = "text/plain";
           Response.Disposition = "attachment; filename=\"t.txt\"";
           auto Calls = std::make_shared<int>(0);
           Response.Stream = [Calls]() -> std::optional<std::string> {
             ++*Calls;
             if (*Calls == 1) return "abc";
             if (*Calls == 2) return "";
             throw std::runtime_error("the store went away");
           };
           return Response;
         }},
        {"GET", "/api/test/endless",
         [this](const TApiCall&) {
           TWebResponse Response;
           Response.Content_Type = "text/plain";
           Response.Stream = [this]() -> std::optional<std::string> {
             ++FEndless_Pieces;
             return std::string(64 * 1024, 'e');
           };
           return Response;
         }},
    };
    return Options;
  }

  std::string Failures() {
    const std::lock_guard Lock(FMutex);
    return FFailures;
  }

  std::atomic<int> FEndless_Pieces{0};

 private:
  std::mutex FMutex;
  std::string FFailures;
};

TEST_F(ExportStreamTest, AFailingStreamCutsTheBodyShortAndIsSaid) {
  StartServer(Options());
  TLoopbackClient Client(Port());
  Client.Send("GET /api/test/failing HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
  const std::string Sent = Client.ReadToClose();
  EXPECT_NE(Sent.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << Sent;
  EXPECT_NE(Sent.find("Content-Disposition: attachment; filename=\"t.txt\"\r\n"),
            std::string::npos);
  // The piece given, and no last chunk: the client can tell the body is not whole.
  EXPECT_TRUE(Sent.ends_with("\r\n\r\n3\r\nabc\r\n")) << Sent;
  EXPECT_TRUE(WaitUntil([&] { return !Failures().empty(); }));
  EXPECT_NE(Failures().find("the store went away"), std::string::npos) << Failures();
  // Its export slot is given back.
  EXPECT_EQ(Get("/api/records.csv").result_int(), 200u);
}

TEST_F(ExportStreamTest, AClientThatGoesStopsThePieces) {
  StartServer(Options());
  {
    TLoopbackClient Client(Port());
    Client.Send("GET /api/test/endless HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
    Client.ReadUntil("\r\n\r\n");
    EXPECT_TRUE(WaitUntil([&] { return FEndless_Pieces.load() > 2; }));
  }
  // Once the slot is free the session has closed: no piece is asked for after that but
  // the one that may have been under way.
  EXPECT_TRUE(WaitUntil([&] { return Get("/api/records.jsonl").result_int() == 200; },
                        std::chrono::seconds(20)));
  const int Pieces = FEndless_Pieces.load();
  EXPECT_EQ(Get("/api/records.har").result_int(), 200u);
  EXPECT_EQ(Get("/api/records.csv").result_int(), 200u);
  EXPECT_LE(FEndless_Pieces.load(), Pieces + 1);
}

}  // namespace
}  // namespace portico::web::test
