/*
 * Checks how DataFromText turns text and a declared count into bytes. Each character gives its low
 * byte, a shorter count cuts the text, and a longer one pads with zeros up to MaxDataPaddingBytes,
 * which keeps a huge count from claiming huge memory.
 */
#include "protocol/data_text.h"
#include "protocol_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace portico {
namespace {

using test::B;

// The count decides the length even when the text disagrees: "AB" with 5 gives two letters and
// three zeros, and zero or less gives nothing. U+0130 becomes 0x30, its upper byte being dropped.
TEST(DataText, TakesTheLowByteOfEachCharacterUpToDataCount) {
  struct {
    const char* name;
    Text text;
    std::int32_t count;
    Bytes expected;
  } cases[] = {
      {"count below the text", u"ABCD", 3, B("ABC")},
      {"count equal to the text", u"AB", 2, B("AB")},
      {"character above 255 gives its low byte", u"\u0130\u01FFz", 3, {0x30, 0xFF, 'z'}},
      {"no trimming", u" a ", 3, B(" a ")},
      {"zero count", u"ABC", 0, {}},
      {"negative count", u"ABC", -5, {}},
      {"smallest count", u"ABC", std::numeric_limits<std::int32_t>::min(), {}},
      {"count above the text pads with zeros", u"AB", 5, {'A', 'B', 0, 0, 0}},
      {"empty text gives zero bytes", u"", 4, {0, 0, 0, 0}},
      {"embedded NUL is kept", Text(u"A\0B", 3), 3, {'A', 0, 'B'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DataFromText(c.text, c.count), c.expected);
  }
}

TEST(DataText, HugeCountStopsAtThePaddingBound) {
  const Text S = u"xyz";
  const Bytes Data = DataFromText(S, std::numeric_limits<std::int32_t>::max());
  ASSERT_EQ(Data.size(), MaxDataPaddingBytes);
  EXPECT_EQ(Data[0], 'x');
  EXPECT_EQ(Data[1], 'y');
  EXPECT_EQ(Data[2], 'z');
  EXPECT_TRUE(std::all_of(Data.begin() + 3, Data.end(), [](std::uint8_t b) { return b == 0; }));
  // Size alone would miss an oversized reservation made from the raw count.
  EXPECT_LE(Data.capacity(), MaxDataPaddingBytes);
}

TEST(DataText, CountsUpToTheBoundKeepTheirExactLength) {
  EXPECT_EQ(DataFromText(u"a", static_cast<std::int32_t>(MaxDataPaddingBytes)).size(),
            MaxDataPaddingBytes);
  EXPECT_EQ(DataFromText(u"a", static_cast<std::int32_t>(MaxDataPaddingBytes) - 1).size(),
            MaxDataPaddingBytes - 1);
}

// The bound limits padding, not real text: ten characters beyond it are all kept. U+0141 gives
// 0x41.
TEST(DataText, TextLongerThanTheBoundIsKeptWhole) {
  const Text S(MaxDataPaddingBytes + 10, u'\u0141');
  const Bytes Data = DataFromText(S, std::numeric_limits<std::int32_t>::max());
  ASSERT_EQ(Data.size(), S.size());
  EXPECT_EQ(Data.front(), 0x41);
  EXPECT_EQ(Data.back(), 0x41);
}

}  // namespace
}  // namespace portico
