// The window's controls: defaults, layout at the drawn size (other screens:
// test_form_main_layout.cpp), focus order, Listen/Stop, the key filter, the clear button
// and the error box of a failed start.
#include "app/gui/log_view.h"
#include "app/gui/strip_layout.h"
#include "tests/unit/gui/gui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace portico::gui::test {
namespace {

// Lets failures print as readable UTF-8 text and compares directly with the literals.
std::string S(const QString& Text) { return Text.toStdString(); }

// The fixture builds its window without options, so these are the values of a plain start.
TEST_F(TFormMainTest, StartsStoppedWithTheDefaults) {
  EXPECT_EQ(S(Form->Edit_Port->text()), "80");
  EXPECT_EQ(S(Form->Edit_Response_Delay_Duration->text()), "1");
  EXPECT_TRUE(Form->Edit_Password->text().isEmpty());
  EXPECT_TRUE(Form->TextBox->toPlainText().isEmpty());
  EXPECT_FALSE(Form->Check_Response_Delay->isChecked());
  EXPECT_FALSE(Form->Check_Crypto_Enable->isChecked());
  EXPECT_TRUE(Form->Check_Clear_List->isChecked());
  EXPECT_FALSE(Form->Check_Show_Fields->isChecked());
  EXPECT_FALSE(Form->Check_Header_Lines->isChecked());
  EXPECT_EQ(Form->ListeningState(), 0);
  EXPECT_EQ(S(Form->Btn_Listen->text()), "Listen");
  EXPECT_TRUE(Form->Edit_Port->isEnabled());
  EXPECT_EQ(Form->ListeningPort(), 0);
  EXPECT_FALSE(Form->windowTitle().isEmpty());

  // 32767 is QLineEdit's own default, so this shows that no shorter limit was set.
  EXPECT_EQ(Form->Edit_Port->maxLength(), 32767) << "no length limit";
  EXPECT_EQ(Form->Edit_Password->maxLength(), 8);
  EXPECT_EQ(Form->Edit_Password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Form->Edit_Response_Delay_Duration->maxLength(), 8);
  EXPECT_TRUE(Form->Edit_Response_Delay_Duration->alignment() & Qt::AlignRight);
}

TEST_F(TFormMainTest, TheOperatorMayTypeIntoTheLog) {
  Form->TextBox->setPlainText("entry");
  Form->TextBox->setFocus();
  // setPlainText leaves the cursor at the start; without Ctrl+End the typed text would land before
  // "entry".
  QTest::keyClick(Form->TextBox, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(Form->TextBox, " - reader 2 unplugged");
  QTest::keyClick(Form->TextBox, Qt::Key_Return);
  QTest::keyClicks(Form->TextBox, "not");
  // The letter travels only as the event's text, with key code 0, so the log has to insert it from
  // there.
  QKeyEvent Turkish(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u00e7"));
  QApplication::sendEvent(Form->TextBox, &Turkish);
  EXPECT_EQ(S(Form->TextBox->toPlainText()), "entry - reader 2 unplugged\nnot\u00e7");
}

TEST_F(TFormMainTest, ControlsHaveTheirNamesCaptionsAndPlaces) {
  // At the size the strip was drawn for. A caption wider in the face at hand than drawn
  // keeps its middle's height and, when it names the control to its right, ends just
  // before it; fields and buttons are exactly where drawn.
  Form->resize(1167, 660);
  // A resize may take effect only once the event loop has turned, so the geometry is not read
  // before the new width is there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->width() == 1167; }));
  // None means exactly the drawn rectangle. Right keeps the left edge and may only widen to the
  // right. Before may also move its left edge, ending just before the next control.
  enum TCaptioned { None, Right, Before };
  // Rows stand from left to right, because the checks take row i + 1 as the neighbour. A Before
  // row therefore can't be the last one.
  const struct {
    QWidget* widget;
    const char* name;
    const char* caption;  // null: not captioned
    QRect drawn;
    TCaptioned grows;
  } cases[] = {
      {Form->Edit_Port, "Edit_Port", nullptr, {11, 12, 45, 21}, None},
      {Form->Btn_Listen, "Btn_Listen", "Listen", {64, 10, 90, 25}, None},
      {Form->Btn_Clear_TextBox, "Btn_Clear_TextBox", "Clear", {195, 10, 75, 25}, None},
      {Form->Label1, "Label1", "Device Password", {324, 17, 81, 13}, Before},
      {Form->Edit_Password, "Edit_Password", nullptr, {412, 12, 93, 21}, None},
      {Form->Check_Response_Delay,
       "Check_Response_Delay",
       "Geç yanıt ver",
       {568, 16, 85, 17},
       Before},
      {Form->Edit_Response_Delay_Duration,
       "Edit_Response_Delay_Duration",
       nullptr,
       {653, 12, 55, 21},
       None},
      {Form->Label2, "Label2", "sn", {712, 18, 11, 13}, Right},
      {Form->Check_Crypto_Enable,
       "Check_Crypto_Enable",
       "Kriptolu işlem yap",
       {856, 16, 105, 17},
       Right},
      {Form->Check_Clear_List,
       "Check_Clear_List",
       "Her mesajda listeyi boşalt",
       {1008, 16, 143, 17},
       Right},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(S(c.widget->objectName()), c.name);
    EXPECT_EQ(c.widget->parentWidget(), Form->Panel2);
    const QRect Place = c.widget->geometry();
    if (c.grows == None) {
      EXPECT_EQ(Place, c.drawn);
    } else {
      // One pixel is allowed because centres are whole numbers. Label1 is drawn from y 17 to 29,
      // centre 23; a caption 16 high from 15 to 30 has its centre at 22.
      EXPECT_LE(std::abs(Place.center().y() - c.drawn.center().y()), 1);
      EXPECT_GE(Place.height(), c.drawn.height());
      if (Place.left() != c.drawn.left()) {
        EXPECT_EQ(c.grows, Before) << "only a caption naming the control to its right moves";
        EXPECT_LT(Place.left(), c.drawn.left());
        // QRect::right() is the last pixel inside, hence the + 1. Label1 as drawn ends at 324 + 81
        // = 405, before the password field at 412; once moved, it has to end exactly Min_Gap
        // before 412.
        EXPECT_EQ(Place.right() + 1 + TStripLayout::Min_Gap, cases[i + 1].drawn.left())
            << "just before the control it names";
      }
    }
    if (const auto* Button = qobject_cast<QAbstractButton*>(c.widget); Button && c.caption) {
      EXPECT_EQ(S(Button->text()), c.caption);
    }
    // A label's row needs a caption: unlike the buttons' check above, this comparison doesn't test
    // for null.
    if (const auto* Label = qobject_cast<QLabel*>(c.widget)) {
      EXPECT_EQ(S(Label->text()), c.caption);
    }
    // No caption is covered by the control to its right.
    if (i + 1 < std::size(cases)) {
      EXPECT_LE(Place.right(), cases[i + 1].widget->x()) << cases[i + 1].name;
    }
  }
  EXPECT_EQ(Form->Panel2->height(), 46);
  EXPECT_EQ(Form->Panel2->width(), Form->width());
  // The reply commands' strip lies between the first strip and the log.
  EXPECT_EQ(Form->Panel_Reply_Commands->y(), 46);
  // The strips and the log are stacked without gaps: the first strip fills y 0 to 45, and the log
  // starts where the second one ends.
  EXPECT_EQ(Form->TextBox->y(), 46 + Form->Panel_Reply_Commands->height());
  EXPECT_EQ(Form->TextBox->parentWidget(), Form.get()) << "the log is not in the strip";
}

TEST_F(TFormMainTest, SecondStripHoldsTheReplyCommandsAndTheDisplaySwitches) {
  const QWidget* Strip = Form->Panel_Reply_Commands;
  // Listed from left to right, since each control is compared with the one before it. Only order
  // and overlap are checked here, not exact places.
  const QWidget* Row[] = {Form->Label_Reply_Commands, Form->Edit_Reply_Commands,
                          Form->Btn_Reply_Commands, Form->Check_Show_Fields,
                          Form->Check_Header_Lines};
  for (std::size_t i = 0; i < std::size(Row); ++i) {
    SCOPED_TRACE(S(Row[i]->objectName()));
    EXPECT_EQ(Row[i]->parentWidget(), Strip);
    EXPECT_LE(Row[i]->y() + Row[i]->height(), Strip->height()) << "not cut at the bottom";
    if (i > 0) {
      EXPECT_LE(Row[i - 1]->x() + Row[i - 1]->width(), Row[i]->x()) << "overlaps";
    }
  }
  EXPECT_TRUE(Form->Edit_Reply_Commands->text().isEmpty()) << "the fixed reply by default";
}

TEST_F(TFormMainTest, TheCommandLineSetsTheDisplaySwitches) {
  const struct {
    const char* name;
    bool show_fields, header_lines;
  } cases[] = {{"--show-fields", true, false}, {"--header-lines", false, true}};
  // Each case turns on one switch and expects the other to stay off, so two swapped options would
  // be noticed. The name only labels the trace; the options are set directly, without parsing a
  // command line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::TProgramOptions Options;
    Options.Show_Fields = c.show_fields;
    Options.Header_Lines = c.header_lines;
    // A second window, never shown, is enough to read the boxes; the fixture's own window was
    // built without these options.
    const TFormMain With(Options);
    EXPECT_EQ(With.Check_Show_Fields->isChecked(), c.show_fields);
    EXPECT_EQ(With.Check_Header_Lines->isChecked(), c.header_lines);
  }
}

TEST_F(TFormMainTest, FocusGoesFromTheLogThroughTheStripInTheOperatorsOrder) {
  const QWidget* Expected[] = {Form->TextBox,
                               Form->Edit_Port,
                               Form->Btn_Listen,
                               Form->Btn_Clear_TextBox,
                               Form->Check_Clear_List,
                               Form->Check_Crypto_Enable,
                               Form->Edit_Password,
                               Form->Check_Response_Delay,
                               Form->Edit_Response_Delay_Duration,
                               Form->Edit_Reply_Commands,
                               Form->Btn_Reply_Commands,
                               Form->Check_Show_Fields,
                               Form->Check_Header_Lines};
  QWidget* Current = Form->TextBox;
  // Starts at 1 because entry 0, the log, is where the walk begins.
  for (std::size_t i = 1; i < std::size(Expected); ++i) {
    // Qt's chain also holds widgets that Tab skips, such as labels, so the walk goes on to the
    // next one that accepts Tab. It has to step before testing, or it would stay on the current
    // control.
    do Current = Current->nextInFocusChain();
    while (!(Current->focusPolicy() & Qt::TabFocus));
    EXPECT_EQ(Current, Expected[i]) << "position " << i << ": " << S(Current->objectName());
  }
}

TEST_F(TFormMainTest, ListenAndStopToggleCaptionTagAndPortField) {
  const std::uint16_t Port = Listen();
  EXPECT_EQ(S(Form->Btn_Listen->text()), "Stop");
  EXPECT_FALSE(Form->Edit_Port->isEnabled());
  std::future<std::string> Reply = SendAsync(Port, GetRequest("/"));
  // Asserted, because get() on a reply that isn't ready would block the thread that turns the
  // event loop.
  ASSERT_TRUE(WaitWhileProcessingEvents(Reply));
  EXPECT_EQ(Reply.get().rfind("HTTP/1.1 200 OK", 0), 0u);

  QTest::mouseClick(Form->Btn_Listen, Qt::LeftButton);
  EXPECT_EQ(Form->ListeningState(), 0);
  EXPECT_EQ(S(Form->Btn_Listen->text()), "Listen");
  EXPECT_TRUE(Form->Edit_Port->isEnabled());
  EXPECT_EQ(Form->ListeningPort(), 0);
  // get() may block here without turning the event loop: nothing is left to answer, and a refused
  // loopback connection ends the client at once with an empty string.
  EXPECT_TRUE(SendAsync(Port, GetRequest("/")).get().empty()) << "nothing listens any more";

  // A new port takes effect at the next start.
  const std::uint16_t Second = Listen();
  EXPECT_NE(Second, 0);
  // Covers both starts and the stop; Listen has already removed the messages of attempts it
  // repeated.
  EXPECT_TRUE(Errors.isEmpty()) << S(Errors.join(u'\n'));
}

TEST_F(TFormMainTest, FailedStartsShowTheErrorAndLeaveTheWindowStopped) {
  // Holds its port until the test ends, so the window's attempt in the last case meets a port in
  // use.
  TPortHolder Taken;
  // 65616 is 65536 + 80, so cut to 16 bits it would pass as port 80. It fits an int and fails the
  // range check, while 99999999999 is above 2147483647 and already fails as an integer.
  const struct {
    const char* name;
    QString port_text;
    std::string message;  // empty: any message naming the system's reason
  } cases[] = {
      {"empty field", "", "'' is not a valid integer value for Integer type"},
      {"port 0", "0", "0 is not a port number (1 to 65535)"},
      {"beyond 16 bits, not cut", "65616", "65616 is not a port number (1 to 65535)"},
      {"beyond 32 bits", "99999999999",
       "'99999999999' is not a valid integer value for Integer type"},
      {"port in use", QString::number(Taken.Port()), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must add exactly one message, so those of the case before are removed first.
    Errors.clear();
    Form->Edit_Port->setText(c.port_text);
    QTest::mouseClick(Form->Btn_Listen, Qt::LeftButton);
    // Stops the test here if no message came, since Errors[0] is read next.
    ASSERT_EQ(Errors.size(), 1);
    if (!c.message.empty())
      EXPECT_EQ(S(Errors[0]), c.message);
    else
      EXPECT_NE(Errors[0].indexOf(QString::number(Taken.Port())), -1) << S(Errors[0]);
    // The next case relies on this too: the button toggles, so on a window left listening the next
    // click would stop it instead of trying the new port.
    EXPECT_EQ(Form->ListeningState(), 0);
    EXPECT_EQ(S(Form->Btn_Listen->text()), "Listen");
    EXPECT_TRUE(Form->Edit_Port->isEnabled());
  }
  Errors.clear();
  Listen();  // the operator corrects the port and starts again
}

TEST_F(TFormMainTest, APortBelow1024WithoutPrivilegesSaysWhatItNeedsInTheErrorBox) {
  // Asks the system rather than checking for root, because a capability or a system setting can
  // also allow low ports.
  if (!BindDenied(1))
    GTEST_SKIP() << "this process may bind port 1 (root, or the CAP_NET_BIND_SERVICE capability)";
  Form->Edit_Port->setText("1");
  QTest::mouseClick(Form->Btn_Listen, Qt::LeftButton);
  ASSERT_EQ(Errors.size(), 1);
  // The reason at the end is taken from the system for EACCES, so the comparison holds in whatever
  // language the system words it.
  EXPECT_EQ(S(Errors[0]),
            "cannot listen on port 1 (a port below 1024 needs root or the CAP_NET_BIND_SERVICE "
            "capability; a port above 1023 needs neither): " +
                std::error_code(EACCES, std::system_category()).message());
  EXPECT_EQ(Form->ListeningState(), 0);
}

TEST_F(TFormMainTest, TheKeyFilterLetsThroughOnlyCodes33To127AndBackspace) {
  QLineEdit* const Password = Form->Edit_Password;
  QLineEdit* const Delay = Form->Edit_Response_Delay_Duration;
  // Some outcomes come from the field, not from the filter. Code 127 passes the filter, but the
  // line edit doesn't insert it, so "a" stays. The letters "ab" pass too, yet the delay field
  // refuses them. setText leaves the cursor at the end, so "20" typed after "1" gives "120".
  const struct {
    const char* name;
    QLineEdit* field;
    QString before;
    QString typed;  // one key per character; "\b" is the backspace key
    QString after;
  } cases[] = {
      {"blank", Password, "ab", " ", "ab"},
      {"c cedilla", Password, "", QStringLiteral("ç"), ""},
      {"accented letters", Password, "", QStringLiteral("éüÀ"), ""},
      {"s cedilla, beyond Latin-1", Password, "", QStringLiteral("ş"), ""},
      {"control characters", Password, "", QString(QChar(1)) + QChar(27) + QChar(13), ""},
      {"printable ASCII", Password, "", "aZ~!", "aZ~!"},
      {"delete character 127", Password, "a", QString(QChar(127)), "a"},
      {"backspace", Password, "abc", "\b", "ab"},
      {"at most 8", Password, "", "123456789", "12345678"},
      {"letters in the delay field", Delay, "1", "ab", "1"},
      {"digits in the delay field", Delay, "1", "20", "120"},
      {"blank in the delay field", Delay, "1", " ", "1"},
      {"backspace in the delay field", Delay, "12", "\b", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.field->setText(c.before);
    c.field->setFocus();
    for (const QChar Typed : c.typed) {
      // Backspace needs its real key code for the line edit to delete. The other characters go as
      // bare text with an unknown key, so that the outcome depends on the character alone, also
      // for "ş".
      if (Typed == u'\b')
        QTest::keyClick(c.field, Qt::Key_Backspace);
      else
        QTest::sendKeyEvent(QTest::Click, c.field, Qt::Key_unknown, QString(Typed), Qt::NoModifier);
    }
    EXPECT_EQ(S(c.field->text()), S(c.after));
  }
  Password->setText("abc");
  // displayText() is what the field paints: one mask character for each typed one, while text()
  // still gives the password.
  EXPECT_EQ(S(Password->displayText()), "***");
}

// Calls the filter without a window, so its own answer shows apart from what a line edit does with
// the key; code 127 passes here.
TEST(EditPasswordKeyPress, PassesCodes33To127AndBackspaceOnly) {
  // Going beyond 255 would expose a filter that cuts codes to 8 bits: 0x141 would become 0x41,
  // "A", and pass.
  for (char16_t Code = 0; Code < 0x200; ++Code) {
    const bool Passes = (Code >= 33 && Code <= 127) || Code == 8;
    EXPECT_EQ(TFormMain::Edit_PasswordKeyPress(QChar(Code)), Passes) << "code " << int(Code);
  }
  // The loop already covers this code; here it is named for the reader. Cut to 8 bits, 0x15F would
  // be 0x5F, the underscore, which passes.
  EXPECT_FALSE(TFormMain::Edit_PasswordKeyPress(QChar(0x15F))) << "ş";
}

// The text is put in directly and nothing is listening, so the button has to work on a stopped
// window and on text that came from no request.
TEST_F(TFormMainTest, ClearEmptiesTheLog) {
  Form->TextBox->setPlainText("typed by the operator\nsecond line");
  QTest::mouseClick(Form->Btn_Clear_TextBox, Qt::LeftButton);
  EXPECT_TRUE(Form->TextBox->toPlainText().isEmpty());
}

}  // namespace
}  // namespace portico::gui::test
