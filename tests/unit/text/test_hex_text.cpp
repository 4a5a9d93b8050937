/*
 * Checks the conversion between bytes and hexadecimal text in both directions, from the value of a
 * single digit up to whole strings. Writing gives upper-case digits, reading takes either case,
 * and malformed text is answered with no value instead of a partial result.
 */
#include "text/hex_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace portico {
namespace {

// The bytes of a string as written.
Bytes B(std::string_view Raw) { return Bytes(Raw.begin(), Raw.end()); }

TEST(HexText, DigitValuesOfEitherCaseAndNothingElse) {
  for (int C = 0; C < 0x10000; ++C) {
    const auto Ch = static_cast<char16_t>(C);
    int Expected = -1;
    if (C >= '0' && C <= '9') Expected = C - '0';
    if (C >= 'a' && C <= 'f') Expected = C - 'a' + 10;
    if (C >= 'A' && C <= 'F') Expected = C - 'A' + 10;
    ASSERT_EQ(HexDigitValue(Ch), Expected) << C;
    // A character whose low byte is a digit is not one.
    if (C < 256) {
      // Where char is signed, codes from 128 arrive here as negative numbers and must still give
      // -1.
      ASSERT_EQ(HexDigitValue(static_cast<char>(C)), Expected) << C;
    }
  }
}

TEST(HexText, BytesRoundTripThroughUpperCaseDigits) {
  Bytes All(256);
  for (int i = 0; i < 256; ++i) All[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  const Text Hex = BytesToHexText(All);
  EXPECT_EQ(Hex.substr(0, 8), u"00010203");
  // 256 bytes make 512 digits, and the last six are bytes 253 to 255.
  EXPECT_EQ(Hex.substr(Hex.size() - 6), u"FDFEFF");
  EXPECT_EQ(HexTextToBytes(Hex), All);
  EXPECT_EQ(BytesToHexText(Bytes{}), u"");
}

TEST(HexText, HexTextToBytesAcceptsOnlyPairsOfDigits) {
  struct {
    const char* name;
    Text hex;
    // Empty text gives an empty value, which differs from the nullopt of refused text.
    std::optional<Bytes> bytes;
  } cases[] = {
      {"empty", u"", Bytes{}},
      {"lower case", u"00ff7a", Bytes{0x00, 0xFF, 0x7A}},
      {"mixed case", u"aB", B("\xab")},
      {"odd count", u"abc", std::nullopt},
      {"not a digit", u"0g", std::nullopt},
      {"blank", u"00 ff", std::nullopt},
      {"full-width digit", u"\uFF10\uFF10", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HexTextToBytes(c.hex), c.bytes);
  }
}

}  // namespace
}  // namespace portico
