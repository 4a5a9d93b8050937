/*
 * Checks that TStreamLog holds lines back while a TLogUpdate is alive and writes them as UTF-8,
 * each with a newline, when the outermost update ends; without an update a line goes out at once.
 */
#include "app/core/request_log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace portico::app {
namespace {

TEST(StreamLog, AnUpdateLeavesInOneWriteWhenItEnds) {
  std::ostringstream Out;
  TStreamLog Log(Out);
  {
    TLogUpdate Update(Log);
    Log.Add(u"User Params: ");
    {
      TLogUpdate Inner(Log);  // nested updates end with the outermost
      Log.Add(u"-> yer = \u00e7\u0131");
    }
    EXPECT_EQ(Out.str(), "") << "written before the update ended";
    // An empty line is still a line, which is why the expected text ends in two newlines.
    Log.Add(u"");
  }
  EXPECT_EQ(Out.str(), "User Params: \n-> yer = \xc3\xa7\xc4\xb1\n\n");
}

TEST(StreamLog, ClearDropsOnlyTheUnwrittenLinesAndLinesOutsideAnUpdateGoAtOnce) {
  std::ostringstream Out;
  TStreamLog Log(Out);
  Log.Add(u"first");
  EXPECT_EQ(Out.str(), "first\n");
  {
    TLogUpdate Update(Log);
    Log.Add(u"dropped");
    Log.Clear();
    Log.Add(u"kept");
  }
  EXPECT_EQ(Out.str(), "first\nkept\n");
}

}  // namespace
}  // namespace portico::app
