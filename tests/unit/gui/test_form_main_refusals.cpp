// Requests the server refused or lost, in the window: with header lines on, the headless
// log's line for each, which never empties the log; without them, the status bar's last
// refusals, shown when its count is pointed at or clicked.
#include "app/core/entry_header.h"
#include "app/gui/answered_queue.h"
#include "app/gui/log_view.h"
#include "app/gui/status_bar.h"
#include "tests/unit/gui/gui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>

#include <chrono>
#include <string>

namespace portico::gui::test {
namespace {

std::string Log(const TFormMain& Form) { return Form.TextBox->toPlainText().toStdString(); }

// Gives the text after the last line break. A text without one comes back whole, and one that ends
// in a break gives an empty string.
std::string LastLine(const std::string& Text) {
  const std::size_t Start = Text.rfind('\n');
  return Start == std::string::npos ? Text : Text.substr(Start + 1);
}

// What a rich-text tool tip reads as.
std::string TipText(const QString& Tip) {
  // Parsing the tip as HTML shows how escaping worked out: an escaped tag reads back as its
  // characters, while an unescaped one would vanish from the plain text.
  QTextDocument Document;
  Document.setHtml(Tip);
  return Document.toPlainText().toStdString();
}

// hasMatch is satisfied by a match anywhere in Line, so a pattern meant for the whole line has to
// carry its own ^ and $.
bool Matches(const char* Pattern, const std::string& Line) {
  return QRegularExpression(QString::fromUtf8(Pattern))
      .match(QString::fromStdString(Line))
      .hasMatch();
}

constexpr const char* Put_Request =
    "PUT / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// The headless log's line for the refused PUT.
constexpr const char* Put_Line =
    R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  127\.0\.0\.1:\d+  405  rejected: method PUT not allowed$)";

TEST_F(TFormMainTest, WithHeaderLinesRefusedAndLostRequestsAreLinesThatNeverEmptyTheLog) {
  Form->Check_Header_Lines->setChecked(true);
  ASSERT_TRUE(Form->Check_Clear_List->isChecked()) << "the clear switch is on by default";
  const std::uint16_t Port = Listen();
  Exchange(Port, GetRequest("/?door=front"));
  const std::string Answered = Log(*Form);
  ASSERT_NE(Answered.find("-> door = front"), std::string::npos) << Answered;

  // cut_short picks how the request is sent. The second head has no blank line to end it, so the
  // connection closes while the head is still being read, and the log shows "-" where a refusal
  // has its status.
  const struct {
    const char* name;
    bool cut_short;
    std::string request;
    const char* line;
  } cases[] = {
      {"a PUT, refused", false, Put_Request, Put_Line},
      {"a request head cut short, lost", true, "GET /?door=back HTTP/1.1\r\nHost: 127.0.0.1\r\n",
       R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  127\.0\.0\.1:\d+  -  lost: closed by the peer within the request head$)"},
  };
  std::string Expected = Answered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The wait below ends when the log grows past this size. If the new line had emptied the log,
    // the one short line would be smaller than the entry before it and the wait would run out.
    const std::size_t Before = Log(*Form).size();
    if (c.cut_short) {
      SendAndClose(Port, c.request);
    } else {
      Exchange(Port, c.request);
    }
    // The line arrives through the window's event loop, which qWaitFor keeps turning.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Log(*Form).size() > Before; }, 10000))
        << "no line for it";
    const std::string Logged = Log(*Form);
    EXPECT_TRUE(Matches(c.line, LastLine(Logged))) << Logged;
    // Time and port differ from run to run, so the line is first checked against its pattern and
    // then added as it was read. The comparison after it proves that exactly one line was appended
    // and that the earlier text is unchanged.
    Expected += '\n' + LastLine(Logged);
    EXPECT_EQ(Logged, Expected) << "what was logged before stays";
  }
  // The next answered request empties the log, as the clear switch asks.
  Exchange(Port, GetRequest("/?door=side"));
  EXPECT_EQ(Log(*Form).find("rejected"), std::string::npos) << Log(*Form);
  EXPECT_NE(Log(*Form).find("-> door = side"), std::string::npos) << Log(*Form);
}

TEST_F(TFormMainTest, WithoutHeaderLinesTheStatusBarShowsTheLastRefusalsWhenPointedAtOrClicked) {
  const std::uint16_t Port = Listen();
  Exchange(Port, GetRequest("/?door=front"));
  const std::string Answered = Log(*Form);
  QLabel* Count = Form->Status_Bar->Label_Rejected;
  EXPECT_TRUE(Count->toolTip().isEmpty()) << "nothing refused yet";

  Exchange(Port, Put_Request);
  // The reply can be back before the window has taken in the refusal, so the tip is awaited with
  // the event loop turning.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Count->toolTip().isEmpty(); }, 10000));
  const std::string Tip = TipText(Count->toolTip());
  // rfind with position 0 can match only at the start, so this asks whether the tip begins with
  // its heading.
  EXPECT_EQ(Tip.rfind("Son reddedilen istekler\n", 0), 0u) << Tip;
  EXPECT_TRUE(Matches(Put_Line, LastLine(Tip))) << Tip;
  EXPECT_EQ(Log(*Form), Answered) << "no line in the log without header lines";

  // A click shows the same tip at once.
  QTest::mouseClick(Count, Qt::LeftButton);
  QLabel* Tip_Shown = nullptr;
  // Qt's tool tip window is a private class, so it is looked up by class name among the top-level
  // widgets. No events are turned between the click and this search: the click itself has to show
  // the tip.
  for (QWidget* Top : QApplication::topLevelWidgets())
    if (Top->inherits("QTipLabel") && Top->isVisible()) Tip_Shown = qobject_cast<QLabel*>(Top);
  ASSERT_NE(Tip_Shown, nullptr) << "no tool tip shown";
  EXPECT_EQ(TipText(Tip_Shown->text()), Tip);
  delete Tip_Shown;  // the tip's own timer would close it later
}

// Thirteen refusals go in, numbered 0 to 11 and then the one with markup. The last ten are numbers
// 3 to 11, nine lines, and the markup one. The lost request after them must not push out number 3.
TEST(StatusBar, KeepsTheLastTenRefusalsEscapedAndNoLostRequest) {
  TStatusBar Bar(nullptr);
  // One time serves for all refusals, so each expected line can share the same prefix.
  const auto Time = std::chrono::system_clock::now();
  http::TRejection Rejection;
  Rejection.Connection.Peer_Address = "127.0.0.1";
  Rejection.Connection.Peer_Port = 40000;
  Rejection.Status = 400;
  for (int i = 0; i < 12; ++i) {
    Rejection.Reason = "bad request " + std::to_string(i);
    Bar.KeepRefusal(Time, Rejection);
  }
  // Markup must be shown as typed, and the line break must come out as the visible characters
  // \r\n; otherwise the rest of the reason would look like a line of its own.
  Rejection.Reason = "<b>bold</b> & \r\n2026-01-01 forged";
  Bar.KeepRefusal(Time, Rejection);
  // Status 0 marks a request that was lost without a reply, not refused.
  Rejection.Status = 0;
  Rejection.Reason = "closed by the peer within the request head";
  Bar.KeepRefusal(Time, Rejection);

  const std::string Tip = TipText(Bar.Label_Rejected->toolTip());
  const std::string Prefix = app::LocalTimeText(Time) + "  127.0.0.1:40000  400  rejected: ";
  std::string Expected = "Son reddedilen istekler";
  for (int i = 3; i < 12; ++i) Expected += "\n" + Prefix + "bad request " + std::to_string(i);
  Expected += "\n" + Prefix + R"(<b>bold</b> & \r\n2026-01-01 forged)";
  EXPECT_EQ(Tip, Expected);
}

TEST(AnsweredQueue, AFloodOfRefusalsIsHeldInBoundedMemoryAndCountedWhileAnswersStillPass) {
  std::vector<TAnsweredQueue::TBatch> Batches;
  // Batches is declared before Queue and so outlives it, which keeps the reference in the callback
  // valid until the queue is gone.
  TAnsweredQueue Queue([&](TAnsweredQueue::TBatch Batch) { Batches.push_back(std::move(Batch)); });
  constexpr std::size_t Over = 100;
  for (std::size_t i = 0; i < TAnsweredQueue::Max_Refusals + Over; ++i) {
    http::TRejection Rejection;
    Rejection.Status = 431;
    Queue.PushRefusal({std::chrono::system_clock::now(), Rejection});
  }
  // Pushed when the refusals are already over their limit: an answered request is not held to that
  // limit, so the batch has Max_Refusals + 1 items with this one last.
  Queue.Push(app::TRequestRecord{});
  Queue.Flush();
  // A single batch shows that none of the pushes delivered anything before Flush.
  ASSERT_EQ(Batches.size(), 1u);
  EXPECT_EQ(Batches[0].Items.size(), TAnsweredQueue::Max_Refusals + 1);
  EXPECT_TRUE(std::holds_alternative<app::TRequestRecord>(Batches[0].Items.back()));
  EXPECT_EQ(Batches[0].Refusals_Dropped, Over);

  // The next batch has room again.
  Queue.PushRefusal({std::chrono::system_clock::now(), http::TRejection{}});
  Queue.Flush();
  ASSERT_EQ(Batches.size(), 2u);
  EXPECT_EQ(Batches[1].Items.size(), 1u);
  // The count of dropped refusals belongs to one batch and starts from zero in the next.
  EXPECT_EQ(Batches[1].Refusals_Dropped, 0u);
}

}  // namespace
}  // namespace portico::gui::test
