#include "text/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace portico {
namespace {

TEST(ShownInLog, WritesControlCharactersVisiblyAndLeavesOtherTextAlone) {
  struct Case {
    const char* name;
    Text in;
    Text shown;
  } cases[] = {
      {"plain text", u"S-1 door=a", u"S-1 door=a"},
      {"empty", u"", u""},
      {"non-ASCII letters and C1 range untouched", u"şİı\u0080\u009F\u00FF",
       u"şİı\u0080\u009F\u00FF"},
      {"CR LF", u"a\r\nb", u"a\\r\\nb"},
      {"tab", u"\tx", u"\\tx"},
      {"escape and bell", u"\x1B]0;title\x07", u"\\x1B]0;title\\x07"},
      {"NUL", Text(u"a\0b", 3), u"a\\x00b"},
      {"unit separator, last below blank", u"\x1F", u"\\x1F"},
      {"DEL", u"\x7F", u"\\x7F"},
      {"blank is not a control", u" ", u" "},
      {"backslash is doubled", u"C:\\dir", u"C:\\\\dir"},
      // Without doubling, a literal backslash-n would read like an escaped line feed.
      {"literal backslash-n differs from a line feed", u"\\n", u"\\\\n"},
      {"backslash before a control", u"\\\n", u"\\\\\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShownInLog(c.in), c.shown);
  }
}

TEST(ShownInLog, ShownTextHoldsNoControlCharacter) {
  Text All;
  for (char16_t C = 0; C < 256; ++C) All += C;
  const Text Shown = ShownInLog(All);
  for (const char16_t C : Shown) EXPECT_FALSE(C < 32 || C == 127) << static_cast<int>(C);
}

}  // namespace
}  // namespace portico
