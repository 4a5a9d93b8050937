/*
 * Checks the byte-level UTF-8 helpers: validity, character count, conversion from Latin-1 and
 * cutting to a byte budget. Tables fix the edge cases, and broader loops then compare one helper
 * with another or with the text conversions, so that an error in one can show up as a
 * disagreement. Input may be malformed or end anywhere, which is why many cases stop inside a
 * sequence.
 */
#include "text/text.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace portico {
namespace {

using namespace std::string_literals;

TEST(Utf8, IsUtf8TakesWellFormedSequencesOnly) {
  struct {
    const char* name;
    // The second byte decides the narrow cases: after E0 it starts at A0, after ED it ends at 9F,
    // after F0 it starts at 90 and after F4 it ends at 8F. Outside these lie overlong forms,
    // surrogates and codes above U+10FFFF. The s suffix keeps a NUL, where a plain literal would
    // end.
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"empty", "", true},
      {"ASCII", "Ab1 ~", true},
      {"NUL", "a\0b"s, true},
      {"two bytes", "\xC3\xA9", true},
      {"last two-byte", "\xDF\xBF", true},
      {"first three-byte", "\xE0\xA0\x80", true},
      {"before the surrogates", "\xED\x9F\xBF", true},
      {"after the surrogates", "\xEE\x80\x80", true},
      {"the replacement character itself", "\xEF\xBF\xBD", true},
      {"first four-byte", "\xF0\x90\x80\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", true},
      {"lone continuation", "\x80", false},
      {"continuation after ASCII",
       "a\xBF"
       "b",
       false},
      {"overlong two-byte (C0)", "\xC0\xAF", false},
      {"overlong two-byte (C1)", "\xC1\xBF", false},
      {"overlong three-byte", "\xE0\x9F\xBF", false},
      {"overlong NUL", "\xE0\x80\x80", false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
      {"high surrogate", "\xED\xA0\x80", false},
      {"low surrogate", "\xED\xBF\xBF", false},
      {"surrogate pair written as two sequences", "\xED\xA0\xBD\xED\xB2\xA9", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"byte FE", "\xFE", false},
      {"byte FF", "\xFF", false},
      {"two-byte cut short at the end", "a\xC3", false},
      {"three-byte cut short at the end", "\xE2\x82", false},
      {"four-byte cut short at the end", "\xF0\x9F\x98", false},
      {"sequence broken by ASCII",
       "\xC3"
       "A",
       false},
      {"Latin-1 text", "caf\xE9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsUtf8(c.bytes), c.utf8);
  }
}

// Valid UTF-8 is also what survives decoding and encoding again unchanged (a broken sequence
// decodes to U+FFFD, whose encoding differs from what it replaced): the two definitions hold
// each other, over every string of one and two bytes and the three-byte strings of the lead
// bytes where overlongs, surrogates and the ends of the range lie.
TEST(Utf8, IsUtf8IsWhatSurvivesARoundTripThroughText) {
  const auto Check = [](const std::string& Bytes) {
    // Both sides are truth values, so this holds when the bytes are valid and survive, or are
    // invalid and change.
    if (IsUtf8(Bytes) == (ToUtf8(FromUtf8(Bytes)) == Bytes)) return true;
    ADD_FAILURE() << "bytes " << testing::PrintToString(Bytes);
    return false;
  };
  for (int A = 0; A < 256; ++A) {
    if (!Check(std::string(1, static_cast<char>(A)))) return;
    for (int B = 0; B < 256; ++B)
      if (!Check({static_cast<char>(A), static_cast<char>(B)})) return;
  }
  // Five leads with 65,536 endings each. F0 and F4 open four-byte sequences, so their three-byte
  // strings are always cut short and must be refused.
  for (const int Lead : {0xE0, 0xED, 0xEF, 0xF0, 0xF4})
    for (int B = 0x00; B < 256; ++B)
      for (int C = 0x00; C < 256; ++C)
        if (!Check({static_cast<char>(Lead), static_cast<char>(B), static_cast<char>(C)})) return;
}

// A bound on characters must not let a run of bytes through as fewer than it takes: each
// stretch that is not UTF-8 counts too.
TEST(Utf8, Utf8CharacterCountCountsSequencesAndEveryStretchThatIsNot) {
  struct {
    const char* name;
    std::string bytes;
    // E2 82 before a is one stretch and counts once, giving 2 with the letter; three stray
    // continuation bytes are three stretches and count 3.
    std::size_t count;
  } cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc", 3},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\xAA", 3},
      {"stray continuation bytes", "\x80\x80\x80", 3},
      {"a sequence cut short, then ASCII",
       "\xE2\x82"
       "a",
       2},
      {"Latin-1", "caf\xE9", 4},
      {"NUL", "a\0b"s, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8CharacterCount(c.bytes), c.count);
  }
}

TEST(Utf8, Latin1ToUtf8WritesEachByteAsTheCharacterOfItsCode) {
  struct {
    const char* name;
    std::string bytes;
    // Bytes from 80 hex take two: the top two bits go into C2 or C3, the low six into the second
    // byte, so E9 becomes C3 A9. Input that is UTF-8 already is encoded again, byte by byte.
    std::string utf8;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII stays", "GET /a?b=c", "GET /a?b=c"},
      {"NUL stays", "a\0b"s, "a\0b"s},
      {"first byte above ASCII", "\x80", "\xC2\x80"},
      {"C1 control", "\x85", "\xC2\x85"},
      {"e acute", "caf\xE9!", "caf\xC3\xA9!"},
      {"last byte", "\xFF", "\xC3\xBF"},
      {"UTF-8 is read byte by byte too", "\xC3\xA9", "\xC3\x83\xC2\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Latin1ToUtf8(c.bytes), c.utf8);
  }
}

TEST(Utf8, Latin1ToUtf8IsThePlainReadingOfEveryByte) {
  std::string Every;
  for (int B = 0; B < 256; ++B) Every += static_cast<char>(B);
  const std::string Utf8 = Latin1ToUtf8(Every);
  EXPECT_TRUE(IsUtf8(Utf8));
  // Valid output alone would not show that the characters are right, so it is decoded and compared
  // with AsciiToText of the same 256 bytes.
  EXPECT_EQ(FromUtf8(Utf8), AsciiToText(Every));
}

TEST(Utf8, CutUtf8NeverEndsInsideASequence) {
  struct {
    const char* name;
    std::string text;
    std::size_t max;
    // The expected cuts follow from stepping back from the byte at max while it is a continuation
    // byte. In the last case the bytes at 4, 3 and 2 are 80, so the step ends at b, which goes
    // too, leaving a.
    std::string cut;
  } cases[] = {
      {"shorter", "abc", 5, "abc"},
      {"exactly", "abc", 3, "abc"},
      {"ASCII cut", "abc", 2, "ab"},
      {"to nothing", "abc", 0, ""},
      {"empty", "", 0, ""},
      {"inside a two-byte", "a\xC3\xA9", 2, "a"},
      {"after a two-byte", "a\xC3\xA9z", 3, "a\xC3\xA9"},
      {"inside a three-byte, first byte", "a\xE2\x82\xAC", 2, "a"},
      {"inside a three-byte, second byte", "a\xE2\x82\xAC", 3, "a"},
      {"whole three-byte", "a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"},
      {"inside a four-byte",
       "\xF0\x9F\x98\x80"
       "b",
       3, ""},
      {"after a four-byte",
       "\xF0\x9F\x98\x80"
       "b",
       4, "\xF0\x9F\x98\x80"},
      {"stray continuation bytes go with the byte before them",
       "ab\x80\x80\x80"
       "c",
       4, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CutUtf8(c.text, c.max), c.cut);
  }
}

// Of UTF-8 text, every cut is the longest UTF-8 prefix within the budget.
TEST(Utf8, CutUtf8OfUtf8IsTheLongestUtf8PrefixWithinMax) {
  const std::string Text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xDF\xBF";
  // The text has 13 bytes, so the last budget of 14 exceeds it.
  for (std::size_t Max = 0; Max <= Text.size() + 1; ++Max) {
    SCOPED_TRACE(Max);
    const std::string_view Cut = CutUtf8(Text, Max);
    EXPECT_LE(Cut.size(), Max);
    EXPECT_TRUE(Text.starts_with(Cut));
    EXPECT_TRUE(IsUtf8(Cut));
    // Each longer prefix within the budget must be broken. With Max 5 the cut has 3 bytes, and
    // prefixes of 4 and 5 end inside the euro sign.
    for (std::size_t Longer = Cut.size() + 1; Longer <= std::min(Max, Text.size()); ++Longer)
      EXPECT_FALSE(IsUtf8(std::string_view(Text).substr(0, Longer))) << Longer;
  }
}

}  // namespace
}  // namespace portico
