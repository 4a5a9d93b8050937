// Real requests over loopback reaching the window's log, settings changed between
// requests, and Stop while a delayed request waits.
#include "app/gui/log_view.h"
#include "app/host/device_watch.h"
#include "app/record_keeping/command_keeping.h"
#include "tests/unit/gui/gui_test_support.h"
#include "text/text.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace portico::gui::test {
namespace {

const std::string Separator(128, '-');
// The body of a reply that carries no command envelope. The log repeats it at the end of the
// entry.
const std::string Reply_Text = "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>";

// The log entry and reply text of a request whose only user parameter is door=Value.
std::string Entry(const std::string& Value) {
  // There is no line break at the end, so the tests join entries with "\n" just as the log does.
  return "User Params: \n---------------------\n-> door = " + Value + "\n" + Separator + "\n\n" +
         Reply_Text;
}

std::string Log(TFormMain& Form) { return Form.TextBox->toPlainText().toStdString(); }

// The log is compared as a whole each time, so a leftover line or a stray break between entries
// fails the test as surely as a missing entry.
TEST_F(TFormMainTest, RequestsLandInTheLogWithTheClearSwitchOnAndOff) {
  const std::uint16_t Port = Listen();
  const std::string First = Exchange(Port, GetRequest("/?door=front"));
  EXPECT_EQ(First.rfind("HTTP/1.1 200 OK", 0), 0u) << First;
  EXPECT_NE(First.find(Reply_Text), std::string::npos);
  EXPECT_EQ(Log(*Form), Entry("front"));

  Exchange(Port, GetRequest("/?door=back"));
  EXPECT_EQ(Log(*Form), Entry("back")) << "the clear switch empties the log first";

  QTest::mouseClick(Form->Check_Clear_List, Qt::LeftButton);
  ASSERT_FALSE(Form->Check_Clear_List->isChecked());
  Exchange(Port, GetRequest("/?door=side"));
  Exchange(Port, GetRequest("/"));
  // The request for "/" has no user parameters, so its entry is only the separator, an empty line
  // and the reply text.
  EXPECT_EQ(Log(*Form),
            Entry("back") + "\n" + Entry("side") + "\n" + Separator + "\n\n" + Reply_Text);

  QTest::mouseClick(Form->Btn_Clear_TextBox, Qt::LeftButton);
  Exchange(Port, GetRequest("/?door=front"));
  EXPECT_EQ(Log(*Form), Entry("front")) << "the next entry goes into the emptied log";
}

TEST_F(TFormMainTest, AQueuedCommandGoesOutInTheEnvelopeOnceAndIsSent) {
  // Commands is local to this test while Form belongs to the fixture and would outlive it. The
  // window keeps a pointer to the queue, so the test has to end the window itself.
  app::TCommandKeeping Commands(app::TProgramOptions{});
  // The window of this test, given the queue.
  Form.reset();
  Form = std::make_unique<TFormMain>(app::TProgramOptions{}, nullptr, nullptr, &Commands);
  // The new window knows nothing of the fixture's error list and its count of handled requests, so
  // both are connected again before any request is sent.
  Form->SetErrorReporter([this](QWidget*, const QString& Message) { Errors.append(Message); });
  Form->SetOnHandled([this] { ++Shown; });
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  commands::TCommandRequest Request;
  Request.Device_Id = 7;
  Request.Command = "OPEN 1";
  // value() throws if the queue did not take the command, which ends the test here instead of at a
  // confusing reply later.
  const std::uint64_t Id = Commands.Queue().Queue(Request).Command.value().Id;

  const std::uint16_t Port = Listen();
  const std::string First = Exchange(Port, GetRequest("/?Session_Id=S-7&Device_Id=7"));
  // The blank line in front of the envelope pins it to the start of the body. The reply uses CRLF,
  // while the log check below finds the same lines with a plain line feed.
  EXPECT_NE(First.find("\r\n\r\n<Session_Id>S-7</>\r\n{\r\nOPEN 1\r\n}\r\n"), std::string::npos)
      << First;
  EXPECT_NE(Log(*Form).find("<Session_Id>S-7</>\n{\nOPEN 1\n}"), std::string::npos) << Log(*Form);
  // Shown in the window only once the reply had left: the queue heard of it first.
  EXPECT_EQ(Commands.Queue().Get(Id)->State, commands::TCommandState::csSent);
  // The same device asks again and gets the fixed reply: the command left the queue's hands with
  // the first one.
  const std::string Second = Exchange(Port, GetRequest("/?Session_Id=S-7&Device_Id=7"));
  EXPECT_NE(Second.find(Reply_Text), std::string::npos) << "carried once: " << Second;
  Form.reset();  // before the queue it holds
}

TEST_F(TFormMainTest, ALineSeparatorFromADeviceIsShownEscapedNotAsALine) {
  const std::uint16_t Port = Listen();
  // U+2028, U+2029, NEL and a right-to-left override in the value.
  Exchange(Port, GetRequest("/?door=a%E2%80%A8-%3E%20forged%20=%20yes%E2%80%A9%C2%85%E2%80%AE"));
  EXPECT_EQ(Log(*Form), Entry("a\\u2028-> forged = yes\\u2029\\u0085\\u202E"));
  const QString Log_Text = Form->TextBox->toPlainText();
  for (const char16_t C : {u'\u2028', u'\u2029', u'\u0085', u'\u202E'})
    EXPECT_FALSE(Log_Text.contains(QChar(C))) << static_cast<int>(C);
}

TEST_F(TFormMainTest, HeaderLinesStartEachEntryFromTheNextOneShown) {
  // Two spaces follow "GET /" directly, so the query is not part of the header line. The pattern
  // has no $, which leaves whatever follows the status unchecked.
  const QRegularExpression Header(
      QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  127\.0\.0\.1:\d+  GET /  200)"));
  const std::uint16_t Port = Listen();
  // All cases run in one window, and the clear switch is on by default, so each pass finds only
  // its own entry in the log.
  const struct {
    const char* name;
    bool header_lines;
    const char* door;
  } cases[] = {{"off by default", false, "front"},
               {"switched on", true, "back"},
               {"switched off again", false, "side"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The switch is set while the window is listening: it counts from the next request and needs
    // no restart.
    Form->Check_Header_Lines->setChecked(c.header_lines);
    Exchange(Port, GetRequest(std::string("/?door=") + c.door));
    std::string Logged = Log(*Form);
    if (c.header_lines) {
      const std::size_t Line_End = Logged.find('\n');
      ASSERT_NE(Line_End, std::string::npos) << Logged;
      EXPECT_TRUE(Header.match(QString::fromStdString(Logged.substr(0, Line_End))).hasMatch())
          << Logged;
      // Takes off the header together with its line break, so what remains can be compared with
      // the same entry text as in the cases without a header.
      Logged.erase(0, Line_End + 1);
    }
    EXPECT_EQ(Logged, Entry(c.door)) << "the entry itself is the same";
  }
}

// A window given the roster: its requests reach the roster, and a device's change of state
// is a line of the log, stamped as the header lines are, while they are on.
TEST_F(TFormMainTest, ADevicesChangeOfStateIsALineOfTheLogWhileHeaderLinesAreOn) {
  using namespace std::chrono_literals;
  devices::TRosterOptions Roster_Options;
  Roster_Options.Own_Thread = false;  // time passes by the test's ticks
  // Declared in the test, so it is gone before the fixture's Form would be. The window listens to
  // it and therefore has to be reset at the end of the test.
  app::TDeviceWatch Devices(Roster_Options);
  Form = std::make_unique<TFormMain>(app::TProgramOptions{}, nullptr, nullptr, nullptr, &Devices);
  Form->SetErrorReporter([this](QWidget*, const QString& Message) { Errors.append(Message); });
  Form->SetOnHandled([this] { ++Shown; });
  const std::uint16_t Port = Listen();
  Exchange(Port, GetRequest("/?Session_Id=S-1&Message_Type=2&Device_Id=7"));
  const auto Seen = Devices.Roster().Find(devices::TDeviceKey::Of(7, ""));
  ASSERT_TRUE(Seen) << "the request reached the roster";
  EXPECT_EQ(Seen->Session_Id, "S-1");

  // Proving that no line appears needs some turns of the event loop first; without them a line
  // still on its way would be missed and the check would pass for nothing.
  const auto Turn_Events = [] {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  };
  // The tick's time is counted from the device's last request, not from the clock, so 61 s of
  // silence pass at once. That is a change of state, but no line may come of it while header lines
  // are off.
  Devices.Roster().Tick(Seen->Last_Seen + 61s);
  Turn_Events();
  EXPECT_EQ(Log(*Form).find("device 7"), std::string::npos) << "header lines are off";

  Form->Check_Header_Lines->setChecked(true);
  // The 200 s given here are the "nothing for 200 s" expected in the line below.
  Devices.Roster().Tick(Seen->Last_Seen + 200s);
  const auto Said = [&] { return Log(*Form).find("device 7 offline") != std::string::npos; };
  // At most 500 turns, left as soon as the line is there. If it never comes, the match below fails
  // and prints the log.
  for (int i = 0; i < 500 && !Said(); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Without the multiline option ^ and $ stand for the ends of the whole text. The alternatives
  // with \n let the line be found after the entry already in the log.
  const QRegularExpression Line(QStringLiteral(
      R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  device 7 offline: nothing for 200 s )"
      R"(\(no heartbeat interval yet\)(\n|$))"));
  EXPECT_TRUE(Line.match(QString::fromStdString(Log(*Form))).hasMatch()) << Log(*Form);
  Form.reset();  // before the roster it listens to
}

// The same request is sent four times while only the settings change, so each difference in the
// log comes from the setting changed just before it.
TEST_F(TFormMainTest, PasswordCipherAndDisplayChangesTakeEffectWithTheNextRequest) {
  const std::uint16_t Port = Listen();
  const std::string Card = "-> Card_Id............: 4242";
  const std::string Request = EncipheredCardRead();

  Exchange(Port, Request);
  EXPECT_EQ(Log(*Form).find("Card_Id"), std::string::npos) << "no record display yet";

  QTest::mouseClick(Form->Check_Show_Fields, Qt::LeftButton);
  Exchange(Port, Request);
  // With the cipher off the fields are listed, but the card number reads 0 because the enciphered
  // block is left alone.
  EXPECT_NE(Log(*Form).find("-> Card_Id............: 0"), std::string::npos)
      << "cipher off: the block is not read";

  QTest::mouseClick(Form->Check_Crypto_Enable, Qt::LeftButton);
  // One letter away from the password the request was enciphered with, which is "pw".
  QTest::keyClicks(Form->Edit_Password, "px");
  Exchange(Port, Request);
  EXPECT_EQ(Log(*Form).find(Card), std::string::npos) << "wrong password";

  // Backspace and "w" turn "px" into "pw". The edited text counts for the next request with no
  // button to apply it.
  QTest::keyClick(Form->Edit_Password, Qt::Key_Backspace);
  QTest::keyClicks(Form->Edit_Password, "w");
  Exchange(Port, Request);
  EXPECT_NE(Log(*Form).find(Card), std::string::npos) << Log(*Form);
}

TEST_F(TFormMainTest, StopWhileADelayedRequestWaitsReturnsAtOnce) {
  QTest::mouseClick(Form->Check_Response_Delay, Qt::LeftButton);
  Form->Edit_Response_Delay_Duration->setText("60");
  const std::uint16_t Port = Listen();
  // Sent from the side because the reply is not due for 60 s; waiting for it here would leave no
  // chance to press Stop.
  std::future<std::string> Reply = SendAsync(Port, GetRequest("/?door=front"));
  QTest::qWait(300);  // the request is in, waiting for its 60 s
  // Makes sure that the request really is waiting. Had it been answered already, Stop would have
  // nothing to interrupt and the test would prove nothing.
  ASSERT_NE(Reply.wait_for(std::chrono::seconds(0)), std::future_status::ready);

  const auto Before = std::chrono::steady_clock::now();
  // The click runs the button's handler before it returns, so the time measured is that of Stop
  // itself.
  QTest::mouseClick(Form->Btn_Listen, Qt::LeftButton);
  // Far below the delay: Stop ended the request instead of waiting for it.
  EXPECT_LT(std::chrono::steady_clock::now() - Before, std::chrono::seconds(5));
  EXPECT_EQ(Form->ListeningState(), 0);
  // The asserted wait comes before get(), which would otherwise block without limit if the
  // connection never ended.
  ASSERT_TRUE(WaitWhileProcessingEvents(Reply, std::chrono::seconds(5)));
  EXPECT_EQ(Reply.get(), "") << "the connection closed without a reply";
  EXPECT_TRUE(Form->TextBox->toPlainText().isEmpty()) << "nothing was logged";
}

TEST_F(TFormMainTest, ClosingTheWindowWhileADelayedRequestWaitsEndsIt) {
  QTest::mouseClick(Form->Check_Response_Delay, Qt::LeftButton);
  Form->Edit_Response_Delay_Duration->setText("60");
  const std::uint16_t Port = Listen();
  std::future<std::string> Reply = SendAsync(Port, GetRequest("/"));
  QTest::qWait(300);
  Form->close();
  EXPECT_EQ(Form->ListeningState(), 0);
  // No events are turned during this wait, so closing the window must have ended the request by
  // itself. Had the delay gone on, 5 s would be far too short for its 60 s.
  EXPECT_EQ(Reply.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(TFormMainTest, ReplyCommandsFieldSwitchesToTheEnvelopeAndBack) {
  // The process id in the name keeps test runs side by side from using the same file.
  const std::string Path = (std::filesystem::temp_directory_path() /
                            ("portico-gui-commands-" + std::to_string(::getpid()) + ".txt"))
                               .string();
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // any request reads it. Binary mode writes the CRLF as it stands.
  std::ofstream(Path, std::ios::binary) << "OPEN 1\r\n";
  const std::uint16_t Port = Listen();

  QTest::keyClicks(Form->Edit_Reply_Commands, QString::fromStdString(Path));
  const std::string Enveloped = Exchange(Port, GetRequest("/?Session_Id=G-1"));
  const std::string Envelope = "<Session_Id>G-1</>\r\n{\r\nOPEN 1\r\n}\r\n";
  // Compared from the end of the reply, so the headers in front do not matter but nothing may
  // follow the envelope.
  EXPECT_EQ(Enveloped.substr(Enveloped.size() - Envelope.size()), Envelope) << Enveloped;
  EXPECT_NE(Log(*Form).find("<Session_Id>G-1</>\n{\nOPEN 1\n}"), std::string::npos) << Log(*Form);

  // An emptied field means no envelope: the next reply is the fixed text again, without the
  // session's id.
  Form->Edit_Reply_Commands->clear();
  const std::string Fixed = Exchange(Port, GetRequest("/?Session_Id=G-2"));
  EXPECT_EQ(Fixed.substr(Fixed.size() - Reply_Text.size()), Reply_Text);
  std::filesystem::remove(Path);
}

// The field may name what is not a regular file: the request is answered at once, with no
// commands, and the log says why. Before the bounds a FIFO held the connection's thread
// for good.
TEST_F(TFormMainTest, ReplyCommandsFieldNamingAFifoIsAnsweredWithoutCommands) {
  const std::string Path =
      (std::filesystem::temp_directory_path() / ("portico-gui-fifo-" + std::to_string(::getpid())))
          .string();
  // Nobody ever opens this FIFO for writing, so a plain blocking open for reading would wait
  // without end. mkfifo also fails if the path already exists.
  ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0);
  const std::uint16_t Port = Listen();
  Form->Edit_Reply_Commands->setText(QString::fromStdString(Path));
  const std::string Enveloped = Exchange(Port, GetRequest("/?Session_Id=G-3"));
  // The field still switches the reply to the envelope, only with nothing between its braces.
  const std::string Envelope = "<Session_Id>G-3</>\r\n{\r\n}\r\n";
  // std::min keeps the start at 0 if the reply is shorter than the envelope. For an empty reply
  // the plain difference of two unsigned sizes would wrap round to a huge position and substr
  // would throw.
  EXPECT_EQ(Enveloped.substr(Enveloped.size() - std::min(Enveloped.size(), Envelope.size())),
            Envelope)
      << Enveloped;
  EXPECT_NE(Log(*Form).find(Path + " is refused (it is a FIFO"), std::string::npos) << Log(*Form);
  std::filesystem::remove(Path);
}

}  // namespace
}  // namespace portico::gui::test
