/*
 * Checks the writing of times in ISO form and the reading back of the UTC form. One writer takes
 * separate date and time parts as they are, even impossible ones; the other takes a clock value
 * and ends in "Z". The reader is the strict inverse of the second: it returns no value for text
 * which that writer would not produce.
 */
#include "text/time_text.h"

#include <climits>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace portico {
namespace {

// The widths, 4 for the year, 3 for milliseconds and 2 for the rest, are minimums, and a sign
// counts towards them: year -1 becomes "-001". An ordinary result has 23 characters; the one with
// all parts at INT_MIN has 83, so a buffer of the usual length would not hold it.
TEST(IsoLogTime, WritesEachPartAtItsWidthAndOddPartsUncut) {
  const struct {
    const char* What;
    TDateTimeParts Parts;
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

// Rounding goes down, not towards zero: one microsecond before the epoch belongs to the last
// millisecond of 1969, whereas cutting off the fraction would give the epoch itself.
TEST(IsoTimeUtc, WritesMillisecondsRoundedTowardsThePast) {
  using namespace std::chrono;
  const struct {
    const char* What;
    system_clock::time_point Time;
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

TEST(ParseIsoTimeUtc, ReadsWhatIsoTimeUtcWroteAndNothingElse) {
  using namespace std::chrono;
  // The year 9999 is well formed but out of reach for a 64-bit count of nanoseconds, as in
  // libstdc++'s clock, which ends in 2262.
  const struct {
    const char* What;
    const char* Text;
    std::optional<system_clock::time_point> Time;
  } Cases[] = {
      {"the epoch", "1970-01-01T00:00:00.000Z", system_clock::time_point{}},
      {"a leap day", "2024-02-29T23:59:59.999Z",
       sys_days{February / 29 / 2024} + 23h + 59min + 59s + 999ms},
      {"before the epoch", "1969-12-31T23:59:59.999Z", system_clock::time_point{} - 1ms},
      {"no such day", "2023-02-29T00:00:00.000Z", std::nullopt},
      {"a month 13", "2026-13-01T00:00:00.000Z", std::nullopt},
      {"an hour 24", "2026-01-01T24:00:00.000Z", std::nullopt},
      {"a leap second", "2026-06-30T23:59:60.000Z", std::nullopt},
      {"no zone", "2026-01-01T00:00:00.000", std::nullopt},
      {"seconds only", "2026-01-01T00:00:00Z", std::nullopt},
      {"a sign", "+026-01-01T00:00:00.000Z", std::nullopt},
      {"a blank for a digit", "2026-01-01T 0:00:00.000Z", std::nullopt},
      {"beyond the clock's years", "9999-12-31T23:59:59.999Z", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ParseIsoTimeUtc(c.Text), c.Time);
    // An accepted text must also be written back unchanged; a refused one has no time to write.
    if (c.Time) {
      EXPECT_EQ(IsoTimeUtc(*c.Time), c.Text);
    }
  }
}

}  // namespace
}  // namespace portico
