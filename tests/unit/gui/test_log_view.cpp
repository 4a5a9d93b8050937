// The log control: its compact lines, following the end, selecting, copying and typing.
#include "app/gui/log_lines.h"
#include "app/gui/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace portico::gui {
namespace {

// The lines go from a, "", çı, d to a, inserted, "", çı, d. Replace(3) then changes çı, and
// Erase(0, 1) drops a, which moves the others down by one index.
TEST(LogLines, KeepsLinesThroughAppendInsertReplaceAndErase) {
  TLogLines Lines;
  for (const char* Line : {"a", "", "çı", "d"}) Lines.Append(Line);
  Lines.Insert(1, "inserted");
  Lines.Replace(3, "replaced");
  Lines.Erase(0, 1);
  ASSERT_EQ(Lines.Count(), 4u);
  EXPECT_EQ(Lines[0], "inserted");
  EXPECT_EQ(Lines[1], "");
  EXPECT_EQ(Lines[2], "replaced");
  EXPECT_EQ(Lines[3], "d");
  Lines.Clear();
  EXPECT_TRUE(Lines.Empty());
  // Clearing must release the text count too, not only the line count.
  EXPECT_EQ(Lines.TextBytes(), 0u);
}

TEST(LogLines, LinesLargerThanAChunkAndManySmallOnesStayIntact) {
  TLogLines Lines;
  // 3 MiB in one line, placed between short lines so that damage to a neighbour would show.
  const std::string Large(3 * 1024 * 1024, 'x');
  Lines.Append("before");
  Lines.Append(Large);
  for (int i = 0; i < 200000; ++i) Lines.Append("-> door = " + std::to_string(i));
  EXPECT_EQ(Lines[0], "before");
  EXPECT_EQ(Lines[1], Large);
  // Two lines come before the numbered ones, so number 199999 has index 200001.
  EXPECT_EQ(Lines[200001], "-> door = 199999");
  // The text and a little slack, not an allocation per line.
  EXPECT_LT(Lines.TextBytes(), Large.size() + 200000 * 16 + 2 * 1024 * 1024);
}

class LogView : public testing::Test {
 protected:
  // The small fixed size makes 100 lines overflow the view. Showing it gives the control a real
  // layout, which the scroll bar's range depends on.
  LogView() {
    View.resize(400, 200);
    View.show();
  }
  TLogView View;
};

TEST_F(LogView, FollowsTheEndOnlyWhileTheViewIsThere) {
  for (int i = 0; i < 100; ++i) View.AppendText("line " + std::to_string(i));
  QScrollBar* Bar = View.verticalScrollBar();
  EXPECT_GT(Bar->maximum(), 0);
  EXPECT_EQ(Bar->value(), Bar->maximum()) << "the new lines are in view";
  Bar->setValue(10);  // the operator scrolls back to read
  View.AppendText("more\nand more");
  EXPECT_EQ(Bar->value(), 10) << "the view stays where the operator put it";
  // The last append holds one line break and so adds two lines: 100 + 2.
  EXPECT_EQ(View.LineCount(), 102u);
}

TEST_F(LogView, SelectsAndCopiesWhatWasSelected) {
  View.setPlainText("first line\nsecond line\nthird");
  View.setFocus();
  // Right puts the cursor after the "f". Shift+Down extends the selection to the same column of
  // the second line, and Shift+Right takes one more character, which gives "irst line\nse".
  QTest::keyClick(&View, Qt::Key_Right);
  QTest::keyClick(&View, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&View, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(View.SelectedText(), QStringLiteral("irst line\nse"));
  QTest::keyClick(&View, Qt::Key_C, Qt::ControlModifier);
  // The line break inside the selection must reach the clipboard as well.
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("irst line\nse"));
  View.selectAll();
  EXPECT_EQ(View.SelectedText(), View.toPlainText());
}

TEST_F(LogView, TypingEditsLinesAsATextFieldDoes) {
  View.setPlainText("ab\ncd");
  View.setFocus();
  // The test relies on setPlainText leaving the cursor at the start of the text, so Down lands
  // before the "c".
  QTest::keyClick(&View, Qt::Key_Down);
  QTest::keyClick(&View, Qt::Key_Backspace);  // at the start of "cd": joins the lines
  EXPECT_EQ(View.toPlainText(), QStringLiteral("abcd"));
  // The cursor stays where the lines were joined, between "b" and "c", so the key goes in there.
  QTest::keyClicks(&View, "X");
  EXPECT_EQ(View.toPlainText(), QStringLiteral("abXcd"));
  // Delete takes the character after the cursor, the "c", and leaves the "X" before it.
  QTest::keyClick(&View, Qt::Key_Delete);
  EXPECT_EQ(View.toPlainText(), QStringLiteral("abXd"));
  // "\r\n" must become one line break. The "d" behind the cursor moves to the new line, after the
  // pasted "2".
  QApplication::clipboard()->setText(QStringLiteral("1\r\n2"));
  QTest::keyClick(&View, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(View.toPlainText(), QStringLiteral("abX1\n2d"));
  // Ctrl+Home followed by Ctrl+Shift+End selects both lines, so the first typed key replaces them
  // and the others are added to it.
  QTest::keyClick(&View, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(&View, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClicks(&View, "new");
  EXPECT_EQ(View.toPlainText(), QStringLiteral("new")) << "typing replaces the selection";
}

TEST_F(LogView, TypingIntoAnEmptyLogStartsItsFirstLine) {
  View.setFocus();
  QTest::keyClicks(&View, "note");
  EXPECT_EQ(View.toPlainText(), QStringLiteral("note"));
  View.clear();
  // A cleared log has no lines at all, not one empty line. That is also the state typing has to
  // start from.
  EXPECT_EQ(View.LineCount(), 0u);
}

}  // namespace
}  // namespace portico::gui
