/*
 * Checks the three conversions from text to number: signed 64-bit, unsigned 64-bit and unsigned
 * 32-bit. They accept blanks in front, then a sign, a hex prefix and digits up to the very end of
 * the text. Anything else, including a number outside the range of the result, gives 0 and no
 * error, so a caller cannot tell a bad text from a real zero.
 */
#include "protocol/number_text.h"
#include "protocol_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace portico {
namespace {

using test::T;

// Sixteen hex digits fill the 64 bits directly, so $FFFFFFFFFFFFFFFF is -1 here, while a decimal
// must stay within the signed range. Leading zeros do not count towards the width.
TEST(NumberText, SignedTextAcceptsDecimalAndEveryHexPrefix) {
  struct {
    const char* name;
    const char* text;
    std::int64_t expected;
  } cases[] = {
      {"plain decimal", "12345", 12345},
      {"leading zeros", "007", 7},
      {"plus sign", "+42", 42},
      {"minus sign", "-42", -42},
      {"minus zero", "-0", 0},
      {"blanks in front", "   17", 17},
      {"largest decimal", "9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"smallest decimal", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"dollar hex", "$ff", 255},
      {"x hex", "x1F", 31},
      {"X hex", "X1f", 31},
      {"0x hex", "0x10", 16},
      {"0X hex", "0XaBc", 0xABC},
      {"negative hex", "-$10", -16},
      {"blanks before sign and hex", "  -0x1", -1},
      {"hex all ones is minus one", "$FFFFFFFFFFFFFFFF", -1},
      {"hex top bit only", "$8000000000000000", std::numeric_limits<std::int64_t>::min()},
      {"hex with leading zeros beyond 16 digits", "$00000000000000000001", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SignedNumberText(T(c.text)), c.expected);
  }
}

// No valid beginning is kept: "12a" and "12 " give 0, not 12. Only the blank character may stand
// in front, a tab may not.
TEST(NumberText, SignedTextGivesZeroForEveryMalformedForm) {
  struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"blanks only", "   "},
      {"sign only", "-"},
      {"prefix only", "$"},
      {"0x only", "0x"},
      {"blank after digits", "12 "},
      {"tab in front", "\t12"},
      {"blank between sign and digits", "- 5"},
      {"sign after prefix", "$-5"},
      {"two signs", "+-5"},
      {"letter after digits", "12a"},
      {"hex digit in decimal", "1f"},
      {"non-hex digit in hex", "$fg"},
      {"decimal point", "1.5"},
      {"decimal above signed range", "9223372036854775808"},
      {"decimal below signed range", "-9223372036854775809"},
      {"hex wider than 64 bits", "$10000000000000000"},
      {"fullwidth digit", "\xEF\xBC\x91"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SignedNumberText(T(c.text)), 0);
  }
}

// Any number of nineteen digits fits into 64 bits, even 9999999999999999999, but one of twenty
// digits may not: 18446744073709551615 is the largest that does. The last cases put a character
// next to the digit range, or one whose low byte is 0x30, behind a valid 1. Keeping only that byte
// would turn the final text into 10.
TEST(NumberText, UnsignedTextCoversTheWholeRangeAndRejectsNegatives) {
  struct {
    const char* name;
    const char* text;
    std::uint64_t expected;
  } cases[] = {
      {"decimal", "123", 123},
      {"largest decimal", "18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"above the range", "18446744073709551616", 0},
      {"above the signed range is fine", "9223372036854775808", 9223372036854775808ULL},
      {"minus one", "-1", 0},
      {"minus zero", "-0", 0},
      {"negative hex", "-$1", 0},
      {"hex all ones", "$FFFFFFFFFFFFFFFF", std::numeric_limits<std::uint64_t>::max()},
      {"blanks in front", "  9", 9},
      {"blank after", "9 ", 0},
      {"empty", "", 0},
      {"nineteen nines", "9999999999999999999", 9999999999999999999ULL},
      {"twenty digits with a leading zero", "00000000000000000012", 12},
      {"twenty-one digits above the range", "100000000000000000000", 0},
      {"nineteen digits ending in a letter", "123456789012345678a", 0},
      {"the character before 0", "1/", 0},
      {"the character after 9", "1:", 0},
      {"an Arabic-Indic digit", "1\xD9\xA0", 0},
      {"a digit past the one-byte range whose low byte is a digit", "1\xC4\xB0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UnsignedNumberText(T(c.text)), c.expected);
  }
}

// The value is checked against the range and not cut to its low 32 bits. Cutting would turn "-1"
// and $FFFFFFFFFFFFFFFF into 4294967295, but both must give 0.
TEST(NumberText, Unsigned32TextKeepsOnlyValuesOfThirtyTwoBits) {
  struct {
    const char* name;
    const char* text;
    std::uint32_t expected;
  } cases[] = {
      {"zero", "0", 0},
      {"largest", "4294967295", 4294967295U},
      {"one above", "4294967296", 0},
      {"minus one", "-1", 0},
      {"hex largest", "$FFFFFFFF", 4294967295U},
      {"hex all 64 bits is minus one", "$FFFFFFFFFFFFFFFF", 0},
      {"blank in front", " 5", 5},
      {"blank after", "5 ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Unsigned32NumberText(T(c.text)), c.expected);
  }
}

}  // namespace
}  // namespace portico
