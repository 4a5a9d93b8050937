/*
 * Checks that ParseDecimal takes plain ASCII digits filling the whole view and gives no value for
 * anything else, and that FixedDecimal writes a number with a fixed count of digits after the
 * point. Both are tried from tables, at the edges of what the types hold and where rounding could
 * go either way.
 */
#include "text/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace portico {
namespace {

TEST(DecimalText, ReadsDigitsOnlyWithinTheTypesRange) {
  struct {
    const char* name;
    std::string_view text;
    // Each text is read as both types, and a number too large for one gives no value instead of
    // being wrapped or cut to the limit: 4294967296, which is 2^32, is refused as 32-bit and read
    // as 64-bit.
    std::optional<std::uint32_t> u32;
    std::optional<std::int64_t> i64;
  } cases[] = {
      {"zero", "0", 0, 0},
      {"a number", "42", 42, 42},
      {"leading zeros", "007", 7, 7},
      {"largest 32-bit", "4294967295", 4294967295u, 4294967295},
      {"past 32 bits", "4294967296", std::nullopt, 4294967296},
      {"largest signed 64-bit", "9223372036854775807", std::nullopt, INT64_MAX},
      {"past signed 64 bits", "9223372036854775808", std::nullopt, std::nullopt},
      {"many digits", "123456789012345678901234567890", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt},
      {"minus", "-1", std::nullopt, std::nullopt},
      {"minus zero", "-0", std::nullopt, std::nullopt},
      {"plus", "+1", std::nullopt, std::nullopt},
      {"leading space", " 1", std::nullopt, std::nullopt},
      {"trailing space", "1 ", std::nullopt, std::nullopt},
      {"trailing letter", "12a", std::nullopt, std::nullopt},
      {"hexadecimal", "0x10", std::nullopt, std::nullopt},
      {"fraction", "1.5", std::nullopt, std::nullopt},
      {"exponent", "1e3", std::nullopt, std::nullopt},
      {"digit group", "1,000", std::nullopt, std::nullopt},
      {"NUL after the digits", std::string_view("1\0", 2), std::nullopt, std::nullopt},
      {"Arabic-Indic digit", "\xD9\xA1", std::nullopt, std::nullopt},
      {"fullwidth digit", "\xEF\xBC\x91", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseDecimal<std::uint32_t>(c.text), c.u32);
    EXPECT_EQ(ParseDecimal<std::int64_t>(c.text), c.i64);
  }
}

// Only the text's own bytes are read: a number followed in memory by more digits stops
// where the view does.
TEST(DecimalText, ReadsOnlyTheView) {
  constexpr std::string_view Digits = "12345";
  EXPECT_EQ(ParseDecimal<std::int64_t>(Digits.substr(0, 2)), 12);
  // substr at the very end is allowed and gives an empty view, which holds no digit and so no
  // number.
  EXPECT_EQ(ParseDecimal<std::int64_t>(Digits.substr(5)), std::nullopt);
}

// The two halves round differently. 2.5 is stored exactly, so it is a true tie and goes to the
// even digit, "2"; 0.0005 is stored slightly above its decimal value, so it goes up to "0.001".
// 1e15 shows that large numbers are written out without an exponent.
TEST(DecimalText, WritesFractionsWithAPointRoundedToTheirDigits) {
  const struct {
    double value;
    int digits;
    const char* text;
  } cases[] = {
      {1.5, 1, "1.5"},      {65.25, 3, "65.250"},
      {0.0004, 3, "0.000"}, {0.0005, 3, "0.001"},
      {-90.2, 1, "-90.2"},  {65, 0, "65"},
      {2.5, 0, "2"},        {1e15, 3, "1000000000000000.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FixedDecimal(c.value, c.digits), c.text);
  }
}

}  // namespace
}  // namespace portico
