// The headless server's two streams: the log goes out through its writer's thread alone,
// status through the thread that runs the server.
#include "app/console/headless_server.h"
#include "app/record_keeping/command_keeping.h"
#include "tests/unit/http/loopback_client.h"
#include "tests/unit/support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <pthread.h>
#include <regex>
#include <set>
#include <streambuf>
#include <string>
#include <thread>
#include <unistd.h>

namespace portico::console {
namespace {

using namespace std::chrono_literals;

// An unbuffered stream buffer that keeps the text and which threads wrote or flushed it.
class TRecordingBuf final : public std::streambuf {
 public:
  // Returns a copy made under the lock, since the tests poll the text while the server's threads
  // still write.
  std::string Text() {
    std::lock_guard Lock(FMutex);
    return FText;
  }
  std::set<std::thread::id> Threads() {
    std::lock_guard Lock(FMutex);
    return FThreads;
  }

 protected:
  // The thread and its text are recorded under one lock, so a call's characters stay together and
  // a reader sees no text without its writer.
  std::streamsize xsputn(const char* S, std::streamsize N) override {
    std::lock_guard Lock(FMutex);
    FThreads.insert(std::this_thread::get_id());
    FText.append(S, static_cast<std::size_t>(N));
    return N;
  }
  // The buffer sets no put area, so a character put singly arrives here. The lock is left to
  // xsputn, because FMutex is not recursive and taking it here too would deadlock. For eof there
  // is nothing to store, and not_eof turns it into a value that reports success.
  int_type overflow(int_type C) override {
    const char Ch = traits_type::to_char_type(C);
    if (!traits_type::eq_int_type(C, traits_type::eof())) xsputn(&Ch, 1);
    return traits_type::not_eof(C);
  }
  // A flush counts as touching the stream, so a thread that flushes without writing is recorded as
  // well.
  int sync() override {
    std::lock_guard Lock(FMutex);
    FThreads.insert(std::this_thread::get_id());
    return 0;
  }

 private:
  std::mutex FMutex;
  std::string FText;
  std::set<std::thread::id> FThreads;
};

// Serves one request, stops the server with SIGTERM, then checks that the log is a single line and
// that one thread wrote and flushed it. The status text is read from the other stream to learn the
// port.
TEST(HeadlessServer, OnlyTheLogWritersThreadTouchesTheLogWhileStatusGoesToStandardError) {
  TRecordingBuf Out_Buf;
  TRecordingBuf Err_Buf;
  std::ostream Out(&Out_Buf);
  std::ostream Err(&Err_Buf);
  app::TProgramOptions Options;
  Options.Headless = true;
  // Port 0 lets the system pick a free port, so the test cannot collide with another listener. The
  // number chosen is read back from the status line.
  Options.Port = 0;
  Options.Port_Given = true;
  Options.Json = true;

  // Starts at -1 so that a result never stored cannot pass for 0. The server's thread writes it,
  // and it is read after the join, which orders the two.
  int Status = -1;
  TStreamOutput Log_Out(Out);
  std::thread Server([&] { Status = RunServer(Options, Log_Out, Err); });
  const std::regex Listening("listening on 0\\.0\\.0\\.0 port ([0-9]+)");
  std::smatch Port;
  // Port keeps iterators into this string, not copies, so the string lives outside the lambda and
  // must stay unchanged while Port is in use.
  std::string Err_Text;
  portico::test::WaitUntil([&] {
    Err_Text = Err_Buf.Text();
    return std::regex_search(Err_Text, Port, Listening);
  });
  ASSERT_FALSE(Port.empty()) << Err_Text;

  {
    http::test::TLoopbackClient Client(static_cast<std::uint16_t>(std::stoi(Port[1].str())));
    Client.Send("GET /?door=1 HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(Client.ReadReply().result_int(), 200u);
  }
  // The reply can arrive before the log writer has put out its entry, so the line is awaited
  // before the server is told to stop.
  portico::test::WaitUntil([&] { return Out_Buf.Text().find('\n') != std::string::npos; });
  pthread_kill(Server.native_handle(), SIGTERM);  // blocked there and taken by sigwait
  Server.join();

  EXPECT_EQ(Status, 0);
  const std::string Log = Out_Buf.Text();
  // The first line break must be the last character: in a log of 80 characters, both sides are 79.
  EXPECT_EQ(Log.find('\n'), Log.size() - 1) << Log;  // one entry, one line
  EXPECT_EQ(Out_Buf.Threads().size(), 1u);
}

// Follows one command through three requests: the first carries it out, the second gets none, the
// third reports it completed. With a new store these become records 1, 2 and 3, which is where the
// numbers checked at the end come from.
TEST(HeadlessServer, AQueuedCommandGoesOutOnceAndIsSentInItsRecordAndCompletedByTheNext) {
  const std::filesystem::path Store =
      std::filesystem::temp_directory_path() /
      ("portico-headless-commands-" + std::to_string(::getpid()) + ".sqlite");
  // Records left under the same name would shift the Ids, and the test expects them to count from
  // 1.
  std::filesystem::remove(Store);
  TRecordingBuf Out_Buf;
  TRecordingBuf Err_Buf;
  std::ostream Out(&Out_Buf);
  std::ostream Err(&Err_Buf);
  app::TProgramOptions Options;
  Options.Headless = true;
  Options.Port = 0;
  Options.Port_Given = true;
  Options.Records = Store.string();  // records kept: a command's records are their Ids
  // Declared before the server's thread, which gets a pointer to it, and still read after the
  // join.
  app::TCommandKeeping Commands(Options);
  commands::TCommandRequest Request;
  Request.Device_Id = 7;
  Request.Command = "OPEN 1";
  // Queued before the server starts, so the device's first request already finds it waiting.
  const std::uint64_t Id = Commands.Queue().Queue(Request).Command.value().Id;

  int Status = -1;
  TStreamOutput Log_Out(Out);
  std::thread Server([&] { Status = RunServer(Options, Log_Out, Err, &Commands); });
  const std::regex Listening("listening on 0\\.0\\.0\\.0 port ([0-9]+)");
  std::smatch Port;
  std::string Err_Text;
  portico::test::WaitUntil([&] {
    Err_Text = Err_Buf.Text();
    return std::regex_search(Err_Text, Port, Listening);
  });
  ASSERT_FALSE(Port.empty()) << Err_Text;
  const auto State = [&] { return Commands.Queue().Get(Id).value().State; };
  {
    http::test::TLoopbackClient Client(static_cast<std::uint16_t>(std::stoi(Port[1].str())));
    Client.Send("GET /?Session_Id=S-7&Device_Id=7 HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(Client.ReadReply().body(), "<Session_Id>S-7</>\r\n{\r\nOPEN 1\r\n}\r\n");
    // The state changes on the server's side while this thread reads the reply, so it is polled
    // and not read once.
    EXPECT_TRUE(
        portico::test::WaitUntil([&] { return State() == commands::TCommandState::csSent; }));
    Client.Send("GET /?Session_Id=S-7&Device_Id=7 HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(Client.ReadReply().body(), "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>")
        << "carried once";
    // The completion gives the session and device but no command Id. Its Completed_Type=1 is what
    // the view later shows as User_Inserted.
    Client.Send(
        "GET /?Session_Id=S-7&Device_Id=7&Message_Type=4&Completed_Type=1 HTTP/1.1\r\n"
        "Host: t\r\n\r\n");
    EXPECT_EQ(Client.ReadReply().result_int(), 200u);
    EXPECT_TRUE(
        portico::test::WaitUntil([&] { return State() == commands::TCommandState::csCompleted; }));
  }
  pthread_kill(Server.native_handle(), SIGTERM);
  Server.join();
  EXPECT_EQ(Status, 0);
  const commands::TCommandView View = Commands.Queue().Get(Id).value();
  EXPECT_EQ(View.Sent_In, 1) << "the first record";
  EXPECT_EQ(View.Completed_By, 3) << "the completion's record";
  EXPECT_EQ(View.Completed_Type, "User_Inserted");
  EXPECT_NE(Out_Buf.Text().find("OPEN 1"), std::string::npos) << "the log shows the envelope";
  std::filesystem::remove(Store);
  // SQLite keeps these two files beside the database in write-ahead logging mode.
  std::filesystem::remove(Store.string() + "-wal");
  std::filesystem::remove(Store.string() + "-shm");
}

// A device's change of state comes from the roster's thread, and goes out through the log
// writer's like every other line.
TEST(HeadlessServer, ADevicesChangeOfStateIsALineWrittenByTheLogWriter) {
  // One request makes device 7 known, then the client goes quiet and the test waits for the
  // offline line. Had the roster's thread written that line itself, the log's buffer would hold a
  // second thread id.
  TRecordingBuf Out_Buf;
  TRecordingBuf Err_Buf;
  std::ostream Out(&Out_Buf);
  std::ostream Err(&Err_Buf);
  app::TProgramOptions Options;
  Options.Headless = true;
  Options.Port = 0;
  Options.Port_Given = true;
  // Offline at the roster's first look after the request.
  Options.Late_After = 1ms;
  Options.Offline_After = 1ms;

  int Status = -1;
  TStreamOutput Log_Out(Out);
  std::thread Server([&] { Status = RunServer(Options, Log_Out, Err); });
  const std::regex Listening("listening on 0\\.0\\.0\\.0 port ([0-9]+)");
  std::smatch Port;
  std::string Err_Text;
  portico::test::WaitUntil([&] {
    Err_Text = Err_Buf.Text();
    return std::regex_search(Err_Text, Port, Listening);
  });
  ASSERT_FALSE(Port.empty()) << Err_Text;
  {
    http::test::TLoopbackClient Client(static_cast<std::uint16_t>(std::stoi(Port[1].str())));
    Client.Send("GET /?Session_Id=S-1&Message_Type=1&Device_Id=7 HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(Client.ReadReply().result_int(), 200u);
  }
  // The leading line break ties the match to the start of a line, so some earlier log line must
  // come before it. The time and the seconds of silence vary from run to run and are matched by
  // shape.
  const std::regex Line(
      "\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  device 7 offline: nothing for "
      "[0-9.]+ s \\(no heartbeat interval yet\\)\n");
  EXPECT_TRUE(portico::test::WaitUntil([&] { return std::regex_search(Out_Buf.Text(), Line); }))
      << Out_Buf.Text();
  pthread_kill(Server.native_handle(), SIGTERM);
  Server.join();
  EXPECT_EQ(Status, 0);
  EXPECT_EQ(Out_Buf.Threads().size(), 1u);
}

}  // namespace
}  // namespace portico::console

namespace portico::console {
namespace {

// What standard error says of a capture, from the start to the stop.
std::string StatusWithCapture(const std::string& Path) {
  // The buffers and streams are declared ahead of the thread that uses them, and the join below
  // ends that use before they are destroyed.
  TRecordingBuf Out_Buf;
  TRecordingBuf Err_Buf;
  std::ostream Out(&Out_Buf);
  std::ostream Err(&Err_Buf);
  app::TProgramOptions Options;
  Options.Headless = true;
  Options.Port = 0;
  Options.Port_Given = true;
  Options.Listener.Capture.Path = Path;
  int Status = -1;
  TStreamOutput Log_Out(Out);
  std::thread Server([&] { Status = RunServer(Options, Log_Out, Err); });
  // EXPECT and not ASSERT: a fatal assertion cannot be used in a function that returns a value,
  // and the server must still be stopped and joined if the wait fails.
  EXPECT_TRUE(portico::test::WaitUntil(
      [&] { return Err_Buf.Text().find("listening on") != std::string::npos; }));
  pthread_kill(Server.native_handle(), SIGTERM);
  Server.join();
  EXPECT_EQ(Status, 0);
  // Taken after the join, so it includes what the server says while stopping.
  return Err_Buf.Text();
}

// Runs the server twice, with a path that can be opened and one that cannot. The second run must
// report the failure, make no claim to capture, and still serve until SIGTERM with status 0.
TEST(HeadlessServer, SaysItCapturesOnlyWhenTheCaptureFileOpened) {
  const std::filesystem::path Folder = std::filesystem::temp_directory_path() /
                                       ("portico-capture-line-" + std::to_string(::getpid()));
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  const std::string Opened = (Folder / "requests.http").string();
  // Its parent folder is not created, so opening the file fails even for a user with full rights.
  const std::string Missing = (Folder / "no-such-folder" / "requests.http").string();

  const std::string Good = StatusWithCapture(Opened);
  EXPECT_NE(Good.find("capturing requests to " + Opened + "\n"), std::string::npos) << Good;

  const std::string Bad = StatusWithCapture(Missing);
  EXPECT_NE(Bad.find("capture: cannot open " + Missing), std::string::npos) << Bad;
  EXPECT_EQ(Bad.find("capturing requests to"), std::string::npos) << Bad;
  EXPECT_NE(Bad.find("stopping (SIGTERM)"), std::string::npos) << Bad;  // said to the end
  std::filesystem::remove_all(Folder);
}

}  // namespace
}  // namespace portico::console
