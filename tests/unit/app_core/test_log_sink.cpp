/*
 * Adds lines to a TUtf8Log and checks the UTF-8 bytes that reach its string, at once outside an
 * update and otherwise when the outermost TLogUpdate ends.
 */
#include "app/core/log_sink.h"

#include <gtest/gtest.h>

#include <string>

namespace portico::app {
namespace {

TEST(Utf8Log, LinesAreUtf8EachEndedByALineFeed) {
  std::string Out;
  TUtf8Log Log(Out);
  {
    TLogUpdate Update(Log);
    Log.Add(u"User Params: ");
    {
      TLogUpdate Inner(Log);  // nested updates end with the outermost
      Log.Add(u"-> yer = \u00e7\u0131");
    }
    Log.Add(u"");
  }
  EXPECT_EQ(Out, "User Params: \n-> yer = \xc3\xa7\xc4\xb1\n\n");
}

TEST(Utf8Log, ClearDropsOnlyTheUnwrittenLinesAndLinesOutsideAnUpdateGoAtOnce) {
  std::string Out;
  TUtf8Log Log(Out);
  Log.Add(u"first");
  EXPECT_EQ(Out, "first\n");
  {
    TLogUpdate Update(Log);
    Log.Add(u"dropped");
    // Reaches only what this update still holds back; the first line is already in Out.
    Log.Clear();
    Log.Add(u"kept");
  }
  EXPECT_EQ(Out, "first\nkept\n");
}

}  // namespace
}  // namespace portico::app
