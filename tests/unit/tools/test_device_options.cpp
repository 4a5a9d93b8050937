#include "tools/device/device_options.h"
#include "tools/device/message_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace portico::tools {
namespace {

using namespace std::chrono_literals;

TEST(DeviceOptions, ReadsWholeNumbersInDecimalOnly) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t min;
    std::size_t max;
    std::optional<std::size_t> expected;  // empty: refused
  } cases[] = {
      {"zero allowed", "0", 0, SIZE_MAX, 0},
      {"a count", "100000", 0, SIZE_MAX, 100000},
      {"leading zeros are decimal, not octal", "010", 0, SIZE_MAX, 10},
      {"largest", "18446744073709551615", 0, SIZE_MAX, SIZE_MAX},
      {"beyond the largest", "18446744073709551616", 0, SIZE_MAX, std::nullopt},
      {"negative", "-5", 0, SIZE_MAX, std::nullopt},
      {"plus sign", "+5", 0, SIZE_MAX, std::nullopt},
      {"hexadecimal", "0x10", 0, SIZE_MAX, std::nullopt},
      {"fraction", "1.5", 0, SIZE_MAX, std::nullopt},
      {"exponent", "1e3", 0, SIZE_MAX, std::nullopt},
      {"spaces", " 5", 0, SIZE_MAX, std::nullopt},
      {"empty", "", 0, SIZE_MAX, std::nullopt},
      {"below the minimum", "0", 1, 10, std::nullopt},
      {"the minimum", "1", 1, 10, 1},
      {"the maximum", "10", 1, 10, 10},
      {"above the maximum", "11", 1, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected) {
      EXPECT_EQ(ParseWholeNumber("--count", c.text, c.min, c.max), *c.expected);
      continue;
    }
    try {
      ParseWholeNumber("--count", c.text, c.min, c.max);
      ADD_FAILURE() << "accepted";
    } catch (const TMessageError& E) {
      const std::string Message = E.what();
      EXPECT_EQ(Message.rfind("--count must be a whole number", 0), 0u) << Message;
      EXPECT_NE(Message.find("(got \"" + std::string(c.text) + "\")"), std::string::npos)
          << Message;
    }
  }
}

TEST(DeviceOptions, ReadsTimeOutsOfAtLeastAMillisecond) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::chrono::milliseconds> expected;  // empty: refused
  } cases[] = {
      {"whole seconds", "10", 10s},
      {"a fraction", "0.25", 250ms},
      {"one millisecond", "0.001", 1ms},
      {"rounded to the millisecond", "0.0016", 2ms},
      {"exponent", "1e1", 10s},
      {"one day", "86400", 86400s},
      {"more than a day", "86400.5", std::nullopt},
      {"far beyond any clock", "1e300", std::nullopt},
      {"below a millisecond", "0.0009", std::nullopt},
      {"tiny", "1e-9", std::nullopt},
      {"zero", "0", std::nullopt},
      {"negative", "-1", std::nullopt},
      {"not a number", "nan", std::nullopt},
      {"infinity", "inf", std::nullopt},
      {"unit written out", "5s", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected) {
      EXPECT_EQ(ParseTimeout(c.text), *c.expected);
      continue;
    }
    try {
      ParseTimeout(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const TMessageError& E) {
      EXPECT_NE(
          std::string(E.what()).find("--timeout must be a number of seconds from 0.001 to 86400"),
          std::string::npos)
          << E.what();
    }
  }
}

}  // namespace
}  // namespace portico::tools
