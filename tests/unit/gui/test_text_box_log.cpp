// The window's log: each update reaches the control in one step.
#include "app/gui/text_box_log.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace portico::gui {
namespace {

TEST(TextBoxLog, AnUpdateShowsNothingUntilItEndsThenAllItsLines) {
  QPlainTextEdit Box;
  TTextBoxLog Log(Box);
  int Changes = 0;
  QObject::connect(Box.document(), &QTextDocument::contentsChanged, [&] { ++Changes; });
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
  EXPECT_EQ(Changes, 1);
}

TEST(TextBoxLog, ClearInsideAnUpdateReplacesTheTextInOneStep) {
  QPlainTextEdit Box;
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

}  // namespace
}  // namespace portico::gui
