// The window's log: each update reaches the control in one step.
#include "app/gui/log_view.h"
#include "app/gui/text_box_log.h"

#include <gtest/gtest.h>

namespace portico::gui {
namespace {

TEST(TextBoxLog, AnUpdateShowsNothingUntilItEndsThenAllItsLines) {
  TLogView Box;
  TTextBoxLog Log(Box);
  {
    app::TLogUpdate Outer(Log);
    Log.Add(u"first");
    {
      app::TLogUpdate Inner(Log);
      Log.Add(u"");
      Log.Add(u"third ş");
    }
    EXPECT_TRUE(Box.toPlainText().isEmpty()) << "inner updates do not show";
  }
  EXPECT_EQ(Box.toPlainText(), QStringLiteral("first\n\nthird ş"));
  EXPECT_EQ(Box.LineCount(), 3u);
}

TEST(TextBoxLog, ClearInsideAnUpdateReplacesTheTextInOneStep) {
  TLogView Box;
  Box.setPlainText("old entry");
  TTextBoxLog Log(Box);
  {
    app::TLogUpdate Update(Log);
    Log.Add(u"dropped");
    Log.Clear();
    Log.Add(u"new entry");
    EXPECT_EQ(Box.toPlainText(), QStringLiteral("old entry"));
  }
  EXPECT_EQ(Box.toPlainText(), QStringLiteral("new entry"));

  Log.Add(u"outside an update");
  EXPECT_EQ(Box.toPlainText(), QStringLiteral("new entry\noutside an update"));
  Log.Clear();
  EXPECT_TRUE(Box.toPlainText().isEmpty());
}

TEST(TextBoxLog, ALineHoldingALineBreakShowsAsTwoLines) {
  // A plain reply envelope is shown as its lines, one log line holding them.
  TLogView Box;
  TTextBoxLog Log(Box);
  Log.Add(u"<Session_Id>S-1</>\n{\n}");
  EXPECT_EQ(Box.LineCount(), 3u);
  EXPECT_EQ(Box.Line(1), QStringLiteral("{"));
}

}  // namespace
}  // namespace portico::gui
