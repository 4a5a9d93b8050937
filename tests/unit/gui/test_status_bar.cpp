// The status bar below the log: where the window listens, and the counts of answered,
// rejected and undeciphered requests, over real requests on loopback.
#include "app/gui/log_view.h"
#include "app/gui/status_bar.h"
#include "tests/unit/gui/gui_test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <string>
#include <vector>

namespace portico::gui::test {
namespace {

std::string S(const QLabel* Label) { return Label->text().toStdString(); }

// Turns the event loop until Label says Text (the bar repaints on a timer).
bool WaitForText(const QLabel* Label, const std::string& Text) {
  // Gives false once qWaitFor's default time limit has passed, so callers print the label's text
  // to show what it said instead.
  return QTest::qWaitFor([&] { return S(Label) == Text; });
}

TEST_F(TFormMainTest, StatusBarSaysWhereTheWindowListens) {
  const TStatusBar& Bar = *Form->Status_Bar;
  EXPECT_EQ(S(Bar.Label_Listening), "Durdu");
  EXPECT_EQ(Bar.parentWidget(), Form.get());
  EXPECT_GE(Bar.y(), Form->TextBox->y() + Form->TextBox->height()) << "below the log";

  const std::uint16_t Port = Listen();
  const std::string Listening = S(Bar.Label_Listening);
  // Only the start is fixed here; the port is looked for separately because Listen picks it at run
  // time.
  EXPECT_EQ(Listening.rfind("Dinleniyor: 0.0.0.0", 0), 0u) << Listening;
  EXPECT_NE(Listening.find(" port " + std::to_string(Port)), std::string::npos) << Listening;

  QTest::mouseClick(Form->Btn_Listen, Qt::LeftButton);
  // Read straight after the click without a wait: this label changes with the button and not with
  // the bar's timer.
  EXPECT_EQ(S(Bar.Label_Listening), "Durdu");
}

TEST_F(TFormMainTest, StatusBarCountsAnsweredRejectedAndUndecipheredRequests) {
  const TStatusBar& Bar = *Form->Status_Bar;
  QTest::mouseClick(Form->Check_Crypto_Enable, Qt::LeftButton);
  // Set before the first request, so the plain requests also run with the cipher on and show that
  // a request without an enciphered block does not count as undeciphered.
  QTest::keyClicks(Form->Edit_Password, "px");  // the card reader enciphers with "pw"
  const std::uint16_t Port = Listen();
  // The expected texts are running totals over all cases, so their order matters. The last request
  // raises two counts: it is answered, which makes 3, and its block could not be read, which makes
  // 1.
  const struct {
    const char* name;
    std::string request;
    const char *answered, *rejected, *undeciphered;
  } cases[] = {
      {"a plain GET", GetRequest("/?door=front"), "Yanıtlanan: 1", "Reddedilen: 0",
       "Çözülemeyen: 0"},
      {"another", GetRequest("/?door=back"), "Yanıtlanan: 2", "Reddedilen: 0", "Çözülemeyen: 0"},
      {"a PUT, refused 405",
       "PUT / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       "Yanıtlanan: 2", "Reddedilen: 1", "Çözülemeyen: 0"},
      {"a block under another password", EncipheredCardRead(), "Yanıtlanan: 3", "Reddedilen: 1",
       "Çözülemeyen: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange(Port, c.request);
    // Each label is waited for, since the reply can arrive before the bar's next repaint.
    EXPECT_TRUE(WaitForText(Bar.Label_Answered, c.answered)) << S(Bar.Label_Answered);
    EXPECT_TRUE(WaitForText(Bar.Label_Rejected, c.rejected)) << S(Bar.Label_Rejected);
    EXPECT_TRUE(WaitForText(Bar.Label_Undeciphered, c.undeciphered)) << S(Bar.Label_Undeciphered);
  }
  const QRegularExpression Last(QStringLiteral(R"(^Son istek: \d\d:\d\d:\d\d 127\.0\.0\.1:\d+$)"));
  EXPECT_TRUE(Last.match(Bar.Label_Last_Request->text()).hasMatch()) << S(Bar.Label_Last_Request);
}

TEST_F(TFormMainTest, StatusBarCountsEntriesThatALaterClearKeepsFromTheLog) {
  // Stopped before the window's thread turns: the burst reaches the log at once, and
  // each entry's clear switch empties the log of the ones before.
  const std::uint16_t Port = Listen();
  constexpr int Requests = 5;
  for (int i = 0; i < Requests; ++i) {
    std::future<std::string> Reply = SendAsync(Port, GetRequest("/"));
    // Waits on the future alone, which turns no events. The window's thread therefore shows
    // nothing yet, and all five requests pile up until Stop.
    ASSERT_EQ(Reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  QTest::mouseClick(Form->Btn_Listen, Qt::LeftButton);
  // Already complete when the click returns: stopping hands over everything that was still queued.
  EXPECT_EQ(Shown, Requests);
  // The log keeps only the last of the five entries by now, so the count cannot have been taken
  // from the log's text.
  EXPECT_TRUE(WaitForText(Form->Status_Bar->Label_Answered, "Yanıtlanan: 5"))
      << S(Form->Status_Bar->Label_Answered);
}

TEST(StatusBar, CountsRefusalsButNotConnectionsLostBeforeTheirReply) {
  TStatusBar Bar(nullptr);
  // The bar hands out the function that counts; the test calls it directly, with no server behind
  // it.
  const auto Count = Bar.RejectionCounter();
  // The bar is shared by the cases, so the third "1" is the one left by the 431. Status 0, before
  // or after it, adds nothing.
  const struct {
    const char* name;
    unsigned status;
    const char* shown;
  } cases[] = {{"closed by the peer within the request head", 0, "Reddedilen: 0"},
               {"request head over 8192 bytes", 431, "Reddedilen: 1"},
               {"reply 200 not delivered", 0, "Reddedilen: 1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::TRejection Rejection;
    Rejection.Status = c.status;
    Rejection.Reason = c.name;
    Count(Rejection);
    // Brings the label up to date at once instead of waiting for the bar's timer.
    Bar.Refresh();
    EXPECT_EQ(S(Bar.Label_Rejected), c.shown);
  }
}

TEST(StatusBar, CountsTheDevicesOnlineAsTheRosterSaysWithoutBeingAskedOnEveryRefresh) {
  TStatusBar Bar(nullptr);
  EXPECT_TRUE(Bar.Label_Devices->isHidden()) << "no roster, no count";
  std::size_t Online = 3;
  int Asked = 0;
  // The function is called during this call already: the label says 3 before any Refresh.
  Bar.ShowDevicesOnline([&] {
    ++Asked;
    return Online;
  });
  EXPECT_FALSE(Bar.Label_Devices->isHidden());
  EXPECT_EQ(S(Bar.Label_Devices), "Çevrimiçi cihaz: 3");
  Online = 0;
  // At a quarter of a second each, eight refreshes stand for two seconds. Asking once a second
  // makes about two calls after the first one, within the 4 allowed below, yet at least one is
  // needed for the label to reach 0.
  for (int i = 0; i < 8; ++i) Bar.Refresh();
  EXPECT_EQ(S(Bar.Label_Devices), "Çevrimiçi cihaz: 0");
  EXPECT_LE(Asked, 4) << "about once a second, not every quarter";
}

TEST(StatusBar, OpensThePageWithItsTokenWhichTheBarNeverShows) {
  TStatusBar Bar(nullptr);
  EXPECT_TRUE(Bar.Button_Open_Page->isHidden()) << "no page, no button";
  std::vector<std::string> Opened;  // what the desktop would open, instead of a browser
  Bar.Open_Url = [&](const std::string& Url) { Opened.push_back(Url); };
  // Address and token are given separately, so the label can show the first without the second.
  Bar.ShowWebPage("http://127.0.0.1:8081/", "0123456789abcdef0123456789abcdef");
  EXPECT_FALSE(Bar.Button_Open_Page->isHidden());
  EXPECT_EQ(S(Bar.Label_Web_Page), "Web sayfası: http://127.0.0.1:8081/");
  Bar.Button_Open_Page->click();
  // The token follows a "#". Browsers keep that part of an address to themselves and do not send
  // it with the request for the page. One element in the list means that one click opens the page
  // once.
  EXPECT_EQ(
      Opened,
      (std::vector<std::string>{"http://127.0.0.1:8081/#token=0123456789abcdef0123456789abcdef"}));
}

}  // namespace
}  // namespace portico::gui::test
