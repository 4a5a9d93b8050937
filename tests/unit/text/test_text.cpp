/*
 * Checks the conversions between UTF-16 text, UTF-8 and plain bytes, and the helpers that trim,
 * search and compare text or change its case. Well-formed text must survive the way to UTF-8 and
 * back; malformed input in either direction must turn into U+FFFD and not fail or vanish. The
 * tables name their cases, and the name goes into the trace so that a failure says which row it
 * was.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <string>

namespace portico {
namespace {

TEST(Text, Utf8RoundTripsEveryPlaneOfUnicode) {
  // Text with a NUL inside is built with an explicit length, because a bare literal would end at
  // the NUL. Some literals are split after a hex escape: a following "a" or "c" would otherwise be
  // read as another hex digit.
  struct {
    const char* name;
    Text text;
    std::string utf8;
  } cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"Ab1 ~", "Ab1 ~"},
      {"NUL", Text(u"a\0b", 3), std::string("a\0b", 3)},
      {"two bytes", u"\u00E7\u0130\u0131", "\xC3\xA7\xC4\xB0\xC4\xB1"},
      {"last two-byte", u"\u07FF", "\xDF\xBF"},
      {"first three-byte", u"\u0800", "\xE0\xA0\x80"},
      {"three bytes", u"\u20AC\uFFFD", "\xE2\x82\xAC\xEF\xBF\xBD"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"last ASCII, first beyond", u"\u007F\u0080", "\x7F\xC2\x80"},
      {"ASCII, then two bytes, then ASCII", u"S-1\u015Fa",
       "S-1\xC5\x9F"
       "a"},
      {"ASCII, then a surrogate pair", u"ab\U0001F600c",
       "ab\xF0\x9F\x98\x80"
       "c"},
      {"long ASCII", Text(300, u'x') + u"\u00FC", std::string(300, 'x') + "\xC3\xBC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directions are checked from the same row: U+1F600 is two UTF-16 units and the four
    // bytes F0 9F 98 80.
    EXPECT_EQ(ToUtf8(c.text), c.utf8);
    EXPECT_EQ(FromUtf8(c.utf8), c.text);
  }
}

// One direction only, as the way back gives U+FFFD (EF BF BD) and not the lone surrogate. Each
// unpaired unit counts for itself: a low one before a high one gives two replacements.
TEST(Text, UnpairedSurrogatesBecomeReplacementCharactersInUtf8) {
  struct {
    const char* name;
    Text text;
    std::string utf8;
  } cases[] = {
      {"lone high", Text(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
      {"lone low", Text(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
      {"high at the end", Text(u"a") + char16_t(0xDBFF), "a\xEF\xBF\xBD"},
      {"low before high", Text{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf8(c.text), c.utf8);
  }
}

// A broken sequence gives one replacement for all its bytes, not one per byte: the three bytes ED
// A0 80 become a single U+FFFD. The ASCII character after a cut sequence is kept.
TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  struct {
    const char* name;
    std::string utf8;
    Text text;
  } cases[] = {
      {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"truncated at the end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated before ASCII", "\xE2\x82z", u"\uFFFDz"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"byte F5", "\xF5", u"\uFFFD"},
      {"byte FF", "\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromUtf8(c.utf8), c.text);
  }
}

TEST(Text, OverlongFormsNeverDecodeToTheCharacterTheyDisguise) {
  // "/" written in two and in three bytes: only replacement characters may come out.
  for (const std::string Overlong : {"\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF"}) {
    // The size, 2, 3 or 4 bytes, tells the cases apart in a failure.
    SCOPED_TRACE(Overlong.size());
    const Text Decoded = FromUtf8(Overlong);
    // An empty result would pass the next check too, since nothing but U+FFFD is found in it.
    EXPECT_FALSE(Decoded.empty());
    EXPECT_EQ(Decoded.find_first_not_of(u'\uFFFD'), Text::npos);
  }
}

TEST(Text, PlainReadingMapsEachByteToTheCharacterOfThatCode) {
  Bytes All(256);
  // The counter is an int because an 8-bit one could not reach 256 and the loop would not end.
  for (int i = 0; i < 256; ++i) All[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  const Text Plain = PlainBytesToText(All);
  ASSERT_EQ(Plain.size(), 256U);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(Plain[static_cast<std::size_t>(i)], i);
}

// The cut goes by code, 0 to 32, and stops at the first higher one from either end, so the blank
// within "a b" stays. DEL (127) and the no-break space (160) lie above it.
TEST(Text, TrimControlCutsCodesUpToThirtyTwoAtBothEnds) {
  struct {
    const char* name;
    Text text;
    Text expected;
  } cases[] = {
      {"nothing to cut", u"ab", u"ab"},
      {"blanks and controls",
       u" \t\r\n\x01"
       u"a b\x1F ",
       u"a b"},
      {"NUL", Text(u"\0a\0", 3), u"a"},
      {"only cuttable", u" \t ", u""},
      {"empty", u"", u""},
      {"no-break space stays", u"\u00A0a", u"\u00A0a"},
      {"DEL stays", u"\x7F", u"\x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrimControl(c.text), c.expected);
  }
}

// Every position within and past a step of four, characters that differ from "=" only
// in their high byte or by one in their low byte, and a character that would borrow from
// the next lane.
TEST(Text, FindCharGivesTheFirstPositionAsFindDoes) {
  const struct {
    const char* name;
    Text text;
    char16_t c;
  } cases[] = {
      {"empty", u"", u'='},
      {"absent", u"Session_Id", u'='},
      {"at 0", u"=abcdefgh", u'='},
      {"at 3", u"abc=defgh", u'='},
      {"at 4", u"abcd=efgh", u'='},
      {"at 7", u"abcdefg=h", u'='},
      {"last of a short tail", u"abcdef=", u'='},
      {"in the tail only", u"abcdefgh=", u'='},
      {"the first of several", u"a=b=c==", u'='},
      {"high bytes differ", u"\u3D3D\uFF3D\u013D\u3D00=", u'='},
      {"one apart", u"<><>>><<=", u'='},
      {"a zero lane below", Text(u"\0\u0001=x", 4), u'\u0001'},
      {"borrowing lanes", Text(u"\0\u0001\0\u0001\0\u0001", 6), u'\0'},
      {"a character above ASCII", u"\u015eifre\u015e", u'\u015e'},
      {"the largest unit", u"ab\uFFFEcd\uFFFF", u'\uFFFF'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TextView T(c.text);
    // The standard search supplies the expected position, or npos where the character is absent.
    EXPECT_EQ(FindChar(T, c.c), T.find(c.c));
    // Starting one character later each time moves the match to another place in its step of four:
    // the "=" of "abcd=efgh" is at 4, then at 3. The last start leaves an empty view.
    for (std::size_t From = 1; From <= T.size(); ++From)
      EXPECT_EQ(FindChar(T.substr(From), c.c), T.substr(From).find(c.c)) << From;
  }
}

TEST(Text, AsciiCaseBlindComparisonFoldsOnlyAToZ) {
  EXPECT_TRUE(SameTextIgnoringAsciiCase(u"AZaz@[`{09_", u"azaz@[`{09_"));
  // The letters beyond ASCII are the same on both sides; the final "I" and "i" are the pair that
  // is folded.
  EXPECT_TRUE(SameTextIgnoringAsciiCase(u"\u0130\u00C7\u00C0I", u"\u0130\u00C7\u00C0i"));
  // "@" and "[" sit 32 below "`" and "{", but are not letters.
  EXPECT_FALSE(SameTextIgnoringAsciiCase(u"@[", u"`{"));
  // These two differ by 32, just as "A" and "a" do, yet lie outside A to Z.
  EXPECT_FALSE(SameTextIgnoringAsciiCase(u"\u00C7", u"\u00E7"));
  EXPECT_FALSE(SameTextIgnoringAsciiCase(u"\u0130", u"i"));
  EXPECT_FALSE(SameTextIgnoringAsciiCase(u"ab", u"abc"));
}

TEST(Text, LocaleCaseMappingHandlesAsciiLetters) {
  EXPECT_EQ(UpperCase(u"post /a?b=c"), u"POST /A?B=C");
  EXPECT_EQ(LowerCase(u"Session_ID"), u"session_id");
  // Surrogates are never mapped, so the text keeps its length.
  const Text Pair = u"\U0001F600";
  EXPECT_EQ(UpperCase(Pair), Pair);
  EXPECT_EQ(LowerCase(Pair), Pair);
}

}  // namespace
}  // namespace portico
