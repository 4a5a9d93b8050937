/*
 * Checks how moments are written as ISO-style text, from separate parts for the log and from a
 * system clock time in UTC. The parts are padded but neither checked nor cut, while the clock time
 * is brought down to whole milliseconds.
 */
#include "text/time_text.h"

#include <climits>
#include <gtest/gtest.h>

#include <chrono>

namespace portico {
namespace {

TEST(IsoLogTime, WritesEachPartAtItsWidthAndOddPartsUncut) {
  const struct {
    const char* What;
    TDateTimeParts Parts;
    // Widths are minimums and count the sign, so year -1 becomes -001. The extreme row has seven
    // parts of 11 characters and six separators, 83 in all.
    const char* Out;
  } Cases[] = {
      {"an ordinary moment", {2026, 2, 3, 4, 5, 6, 7}, "2026-02-03T04:05:06.007"},
      {"the first year", {1, 1, 1, 0, 0, 0, 0}, "0001-01-01T00:00:00.000"},
      {"the last millisecond of 9999", {9999, 12, 31, 23, 59, 59, 999}, "9999-12-31T23:59:59.999"},
      {"a year past 9999 is wider", {10000, 1, 1, 0, 0, 0, 0}, "10000-01-01T00:00:00.000"},
      {"a negative year keeps its sign", {-1, 1, 1, 0, 0, 0, 0}, "-001-01-01T00:00:00.000"},
      {"an hour past 99", {2026, 1, 1, 100, 0, 0, 0}, "2026-01-01T100:00:00.000"},
      {"every part at its extreme",
       {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
       "-2147483648--2147483648--2147483648T-2147483648:-2147483648:-2147483648.-2147483648"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(IsoLogTime(c.Parts), c.Out);
  }
}

TEST(IsoTimeUtc, WritesMillisecondsRoundedTowardsThePast) {
  using namespace std::chrono;
  const struct {
    const char* What;
    system_clock::time_point Time;
    // Rounding goes down, not to the nearest and not toward zero: 999.9 ms stays 999, and one
    // microsecond before the epoch falls in the last millisecond of 1969.
    const char* Out;
  } Cases[] = {
      {"the epoch", system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      {"microseconds dropped", sys_days{December / 31 / 1999} + 23h + 59min + 59s + 999ms + 900us,
       "1999-12-31T23:59:59.999Z"},
      {"a microsecond before the epoch", system_clock::time_point{} - 1us,
       "1969-12-31T23:59:59.999Z"},
      {"a leap day", sys_days{February / 29 / 2024} + 1ms, "2024-02-29T00:00:00.001Z"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(IsoTimeUtc(c.Time), c.Out);
  }
}

}  // namespace
}  // namespace portico
