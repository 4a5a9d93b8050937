// The window on the screens it is run on: every control with its whole caption inside the
// window, the fixed strip's places kept where the screen allows, the captions at the
// window's font size wherever they fit; also under the operators' Turkish locale.
#include "app/gui/strip_layout.h"
#include "tests/unit/gui/gui_test_support.h"
#include "tests/unit/support/turkish_locale.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace portico::gui::test {
namespace {

std::string S(const QString& Text) { return Text.toStdString(); }

// The window's rectangle of a control, in the window's coordinates.
QRect InWindow(const QWidget& Control, const QWidget& Window) {
  return {Control.mapTo(&Window, QPoint(0, 0)), Control.size()};
}

int Pixels(const QWidget& Widget) { return QFontInfo(Widget.font()).pixelSize(); }

// Gives Form the whole of a screen of Size, as the program does, and lays it out.
void FillScreen(TFormMain& Form, QSize Size) {
  Form.resize(Size);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form.size() == Size; }));
  Form.layout()->activate();
}

// The strips' controls, left to right.
std::vector<QWidget*> StripControls(const QWidget& Strip) {
  std::vector<QWidget*> Controls;
  for (QWidget* Control : Strip.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    Controls.push_back(Control);
  std::sort(Controls.begin(), Controls.end(),
            [](const QWidget* A, const QWidget* B) { return A->x() < B->x(); });
  return Controls;
}

// Fails for every control with a caption not whole inside Form, and for every two
// controls of a strip that overlap.
void ExpectEveryCaptionWhole(const TFormMain& Form) {
  QList<QWidget*> Controls;
  for (QWidget* Control : Form.findChildren<QAbstractButton*>()) Controls << Control;
  for (QWidget* Control : Form.findChildren<QLineEdit*>()) Controls << Control;
  for (QWidget* Control : Form.findChildren<QLabel*>()) Controls << Control;
  for (const QWidget* Control : Controls) {
    if (!Control->isVisibleTo(&Form)) continue;
    SCOPED_TRACE(S(Control->objectName()));
    const QRect Area = InWindow(*Control, Form);
    EXPECT_TRUE(Form.rect().contains(Area))
        << Area.left() << ".." << Area.right() << " in " << Form.width();
    // What Qt needs to draw the whole caption: its text in its font, and the box of a
    // check box.
    if (qobject_cast<const QCheckBox*>(Control) || qobject_cast<const QLabel*>(Control)) {
      EXPECT_GE(Control->width(), Control->sizeHint().width()) << "caption cut";
      EXPECT_GE(Control->height(), Control->sizeHint().height()) << "caption cut";
    }
  }
  for (const QWidget* Strip : {Form.Panel2, Form.Panel_Reply_Commands}) {
    const std::vector<QWidget*> Row = StripControls(*Strip);
    for (std::size_t i = 1; i < Row.size(); ++i) {
      SCOPED_TRACE(S(Row[i]->objectName()));
      EXPECT_LE(Row[i - 1]->geometry().right(), Row[i]->x() - TStripLayout::Min_Gap)
          << "covers " << S(Row[i - 1]->objectName());
      EXPECT_LE(Row[i]->geometry().bottom(), Strip->height() - 1) << "cut at the bottom";
    }
  }
}

TEST_F(TFormMainTest, EveryCaptionIsWholeOnTheScreensTheWindowIsRunOn) {
  std::vector<QRect> Drawn;
  QWidget* const Fields_And_Buttons[] = {Form->Edit_Port, Form->Btn_Listen, Form->Btn_Clear_TextBox,
                                         Form->Edit_Password, Form->Edit_Response_Delay_Duration};
  for (const QWidget* Control : Fields_And_Buttons) Drawn.push_back(Control->geometry());
  // Every label of the status bar shows, the last request's too.
  Exchange(Listen(), GetRequest("/"));
  const int Window_Pixels = Pixels(*Form);
  const QWidget* Captions[] = {Form->Label1,
                               Form->Check_Response_Delay,
                               Form->Label2,
                               Form->Check_Crypto_Enable,
                               Form->Check_Clear_List,
                               Form->Label_Reply_Commands,
                               Form->Check_Show_Fields,
                               Form->Check_Header_Lines};
  const struct {
    const char* name;
    QSize screen;
    bool full_size;  // every caption at the window's font size
  } cases[] = {
      {"1024x768, the smallest screen the window is drawn for", {1024, 768}, true},
      {"1920x1080", {1920, 1080}, true},
      {"800x600: captions shrink, none is cut", {800, 600}, false},
      {"back to 1024x768: captions grow again", {1024, 768}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillScreen(*Form, c.screen);
    ExpectEveryCaptionWhole(*Form);
    for (const QWidget* Caption : Captions) {
      SCOPED_TRACE(S(Caption->objectName()));
      if (c.full_size) {
        EXPECT_EQ(Pixels(*Caption), Window_Pixels);
      } else {
        EXPECT_GE(Pixels(*Caption), TStripLayout::Min_Caption_Pixels);
      }
    }
    if (!c.full_size) continue;
    // The fields and buttons stay where they were drawn.
    for (std::size_t i = 0; i < std::size(Fields_And_Buttons); ++i) {
      SCOPED_TRACE(S(Fields_And_Buttons[i]->objectName()));
      EXPECT_EQ(Fields_And_Buttons[i]->geometry(), Drawn[i]);
    }
  }
}

TEST(FormMainLayout, UnderTheTurkishLocaleEveryCaptionIsWholeAt1024By768) {
  const portico::test::TTurkishLocale Turkish;
  if (!Turkish.Active()) GTEST_SKIP() << "tr_TR.UTF-8 cannot be made here";
  const QLocale Saved;
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  {
    TFormMain Form;
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    FillScreen(Form, {1024, 768});
    ExpectEveryCaptionWhole(Form);
    EXPECT_EQ(Pixels(*Form.Check_Response_Delay), Pixels(Form));
    EXPECT_EQ(Pixels(*Form.Check_Clear_List), Pixels(Form));
  }
  QLocale::setDefault(Saved);
}

}  // namespace
}  // namespace portico::gui::test
