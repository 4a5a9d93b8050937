/*
 * Checks two ways of making invisible characters visible: one for text going to a log, the other
 * for JSON already written as UTF-8. Both turn line and paragraph separators and bidirectional
 * controls into escapes, so that shown text cannot break or reorder a line. The first also doubles
 * backslashes, which keeps an escape apart from the same characters typed literally.
 */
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
      {"non-ASCII letters untouched", u"şİıĞ\u00A0\u00FF€", u"şİıĞ\u00A0\u00FF€"},
      {"C1 controls, NEL among them", u"a\u0080b\u0085c\u009F", u"a\\u0080b\\u0085c\\u009F"},
      {"line and paragraph separators", u"a\u2028-> forged = yes\u2029",
       u"a\\u2028-> forged = yes\\u2029"},
      {"bidirectional embeddings and overrides", u"\u202A\u202B\u202C\u202D\u202E",
       u"\\u202A\\u202B\\u202C\\u202D\\u202E"},
      {"bidirectional isolates", u"\u2066\u2067\u2068\u2069", u"\\u2066\\u2067\\u2068\\u2069"},
      {"bidirectional marks", u"\u200E\u200F\u061C", u"\\u200E\\u200F\\u061C"},
      {"neighbours of the escaped ranges untouched", u"\u200D\u2010\u2027\u202F\u2065\u206A",
       u"\u200D\u2010\u2027\u202F\u2065\u206A"},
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

TEST(ShownInLog, ShownTextHoldsNoCharacterThatBreaksOrReordersALine) {
  Text All;
  // Every code the check below names lies under 2100 hex, and stopping there keeps surrogates out.
  for (char32_t C = 0; C < 0x2100; ++C) All += static_cast<char16_t>(C);
  const Text Shown = ShownInLog(All);
  for (const char16_t C : Shown) {
    EXPECT_FALSE(C < 32 || C == 127 || (C >= 0x80 && C <= 0x9F) || C == 0x2028 || C == 0x2029 ||
                 (C >= 0x202A && C <= 0x202E) || (C >= 0x2066 && C <= 0x2069) || C == 0x200E ||
                 C == 0x200F || C == 0x061C)
        << static_cast<int>(C);
  }
}

TEST(EscapeInvisibleInJson, EscapesWhatShownInLogEscapesAndLeavesTheRest) {
  struct Case {
    const char* name;
    // The literal is split after A8 because a hex escape takes in each hex digit that follows, and
    // b is one.
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", R"({"a":"b"})", R"({"a":"b"})"},
      {"Turkish letters and the euro sign", "[\"şİı€\"]", "[\"şİı€\"]"},
      {"line separator",
       "[\"a\xE2\x80\xA8"
       "b\"]",
       R"(["a\u2028b"])"},
      {"paragraph separator and NEL", "[\"\xE2\x80\xA9\xC2\x85\"]", R"(["\u2029\u0085"])"},
      {"right-to-left override and isolate", "[\"\xE2\x80\xAE\xE2\x81\xA6\"]",
       R"(["\u202E\u2066"])"},
      {"Arabic letter mark", "[\"\xD8\x9C\"]", R"(["\u061C"])"},
      {"other characters of the same lead bytes", "[\"\xC2\xA0\xD8\xA7\xE2\x80\x94\"]",
       "[\"\xC2\xA0\xD8\xA7\xE2\x80\x94\"]"},
      {"a cut sequence at the end", "\xE2\x80", "\xE2\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeInvisibleInJson(c.in), c.out);
  }
}

}  // namespace
}  // namespace portico
