/*
 * Checks that bytes in a named charset decode to UTF-16, with U+FFFD standing in for what can't be
 * decoded.
 */
#include "http/charset.h"

#include <gtest/gtest.h>

namespace portico::http {
namespace {

// An empty or unknown name falls back to UTF-8. A sequence cut short gives one U+FFFD for each
// byte left, so the two bytes after "ok" give two. The UTF-7 row is all ASCII bytes, yet must not
// be copied through as ASCII.
TEST(Charset, DecodesNamedCharsetsAndReplacesBadBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* charset;
    std::u16string text;
  } cases[] = {
      {"UTF-8 by default", "\xc3\xa7\xf0\x9f\x98\x80", "", u"\u00e7\U0001F600"},
      {"lone continuation byte", "a\x80z", "UTF-8", u"a\ufffdz"},
      {"sequence cut short at the end", "ok\xe2\x82", "utf-8", u"ok\ufffd\ufffd"},
      {"Windows-1254 letters", "\xfe\xdd\xf0", "windows-1254", u"\u015f\u0130\u011f"},
      {"ISO-8859-9", "\xfd", "ISO-8859-9", u"\u0131"},
      {"unknown charset reads as UTF-8", "\xc3\xa7", "no-such-charset", u"\u00e7"},
      {"empty input", "", "utf-8", u""},
      {"ASCII, every byte below 0x80", std::string("\x01 ~\x7f\0z", 6), "UTF8",
       std::u16string(u"\x01 ~\x7f\0z", 6)},
      {"ASCII then one byte beyond", "abc\xff", "", u"abc\ufffd"},
      {"ASCII in a charset that is not a superset of it", "+AOc-", "UTF-7", u"\u00e7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeCharset(c.bytes, c.charset), c.text);
  }
}

TEST(Charset, DecodesLargeInputWhole) {
  // One ASCII byte gives one UTF-16 unit, so equal sizes show that nothing was cut.
  const std::string Big(100000, 'x');
  EXPECT_EQ(DecodeCharset(Big, "").size(), Big.size());
}

}  // namespace
}  // namespace portico::http
