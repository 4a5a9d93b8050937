/*
 * Checks how a log time sent as text becomes a date value. NextNumber reads one run of digits and
 * moves the caller's cursor to the next run, so repeated calls with the same text and cursor
 * deliver its numbers in turn. ParseLogTime takes up to seven numbers, from the year down to the
 * millisecond, and fills in those that are missing. If the result is no valid date and time, the
 * whole value falls back to 2000-01-01 instead of being repaired part by part.
 */
#include "protocol/date_time.h"
#include "protocol/log_time.h"
#include "protocol_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace portico {
namespace {

using test::T;

// One step in a series of calls on the same text: the default passed in, the number expected back
// and where the cursor must then stand.
struct TCall {
  std::int32_t Default;
  std::int32_t Expected;
  std::size_t CursorAfter;
};

// Cursor positions count within the text after blanks at its ends are cut: for "  12:34  " the 3
// is the index of the second number in "12:34". After a last number the cursor equals the length,
// but a trailing separator holds it on the last character, so a loop waiting for the end would not
// finish on "5-".
TEST(NextNumber, ReadsDigitRunsAndStepsOntoTheNextDigit) {
  struct {
    const char* name;
    const char* text;
    std::vector<TCall> calls;
  } cases[] = {
      {"date", "2023-02-03", {{-1, 2023, 5}, {-1, 2, 8}, {-1, 3, 10}, {-1, -1, 10}}},
      {"blanks at both ends are cut first", "  12:34  ", {{-1, 12, 3}, {-1, 34, 5}, {7, 7, 5}}},
      {"several separators", "12--34", {{-1, 12, 4}, {-1, 34, 6}}},
      {"leading non-digit gives the default", "a5", {{9, 9, 1}, {9, 5, 2}}},
      {"trailing separator stays the last character", "5-", {{0, 5, 1}, {8, 8, 1}, {8, 8, 1}}},
      {"non-digits only", "x-y", {{4, 4, 2}, {4, 4, 2}}},
      {"empty text", "", {{3, 3, 0}}},
      {"blanks only", "   ", {{3, 3, 0}}},
      {"largest 32-bit number", "2147483647", {{1, 2147483647, 10}}},
      {"one above gives 0, not the default", "2147483648", {{1, 0, 10}}},
      {"many digits give 0", "99999999999999999999999:5", {{1, 0, 24}, {1, 5, 25}}},
      {"leading zeros", "0007", {{1, 7, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cursor starts at 0 once per case and is then carried from call to call; resetting it
    // would read the first number again.
    std::size_t Cursor = 0;
    const Text S = T(c.text);
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(NextNumber(S, Cursor, c.calls[i].Default), c.calls[i].Expected);
      EXPECT_EQ(Cursor, c.calls[i].CursorAfter);
    }
  }
}

TEST(NextNumber, CursorPastTheEndGivesTheDefaultAndStays) {
  // The position is neither an error nor pulled back to the length of the text, which is 2.
  std::size_t Cursor = 50;
  EXPECT_EQ(NextNumber(u"12", Cursor, 6), 6);
  EXPECT_EQ(Cursor, 50U);
}

// Missing parts default to year 2000, month 1, day 1 and zero for the time, so "2023" alone means
// the first of January 2023. The year is cut before validation: 67536 - 65536 = 2000.
TEST(ParseLogTime, ReadsSevenNumbersSeparatedByAnyNonDigit) {
  struct {
    const char* name;
    const char* text;
    TDateTimeParts expected;
  } cases[] = {
      {"date and time", "2023-02-03 14:05:06", {2023, 2, 3, 14, 5, 6, 0}},
      {"seventh number is the millisecond", "2023-02-03 14:05:06.789", {2023, 2, 3, 14, 5, 6, 789}},
      {"single digits, the final one included", "2023-2-3 4:5:6", {2023, 2, 3, 4, 5, 6, 0}},
      {"other separators", "2023/02/03T14.05.06", {2023, 2, 3, 14, 5, 6, 0}},
      {"blanks around", "  2023-02-03  ", {2023, 2, 3, 0, 0, 0, 0}},
      {"year only", "2023", {2023, 1, 1, 0, 0, 0, 0}},
      {"empty text", "", {2000, 1, 1, 0, 0, 0, 0}},
      {"words between numbers", "2023 y 02 m 03 d 7 h", {2023, 2, 3, 7, 0, 0, 0}},
      {"numbers after the seventh are ignored",
       "2023-02-03 14:05:06.789.5",
       {2023, 2, 3, 14, 5, 6, 789}},
      {"leap day in a leap year", "2024-02-29", {2024, 2, 29, 0, 0, 0, 0}},
      {"leap day in a year divisible by 400",
       "2000-02-29 23:59:59.999",
       {2000, 2, 29, 23, 59, 59, 999}},
      {"last moment", "9999-12-31 23:59:59.999", {9999, 12, 31, 23, 59, 59, 999}},
      {"first day", "1-1-1", {1, 1, 1, 0, 0, 0, 0}},
      {"year cut to its low 16 bits", "67536-05-06", {2000, 5, 6, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TDateTime Value = ParseLogTime(T(c.text));
    const auto Expected = TryEncodeDateTime(c.expected);
    // The expected parts must form a valid date themselves, since the optional is dereferenced
    // next.
    ASSERT_TRUE(Expected.has_value());
    EXPECT_EQ(Value, *Expected);
  }
}

// In "X2023-02-03" the leading letter uses up the year, which defaults to 2000. The month then
// reads 2023 and makes the date invalid.
TEST(ParseLogTime, InvalidComponentsGiveFirstOfJanuary2000) {
  const TDateTime Default = 36526.0;  // 2000-01-01 00:00:00.000
  struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"day past the month's end", "2023-02-30 10:00:00"},
      {"leap day in a common year", "2023-02-29"},
      {"leap day in a century year", "1900-02-29"},
      {"hour 24", "2023-02-03 24:00:00"},
      {"minute 60", "2023-02-03 10:60:00"},
      {"second 60", "2023-02-03 10:00:60"},
      {"millisecond 1000", "2023-02-03 10:00:00.1000"},
      {"month 0", "2023-00-03"},
      {"month 13", "2023-13-03"},
      {"day 0", "2023-02-00"},
      {"year 0", "0-01-01"},
      {"year 10000", "10000-01-01"},
      {"leading letter moves every number on", "X2023-02-03"},
      {"component too large for 32 bits is 0", "99999999999-01-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing of the text survives a bad part: "2023-02-30 10:00:00" loses its valid hour as well.
    EXPECT_EQ(ParseLogTime(T(c.text)), Default);
  }
}

TEST(ParseLogTime, CountsDaysSinceTheEndOf1899) {
  // 2023-02-03 is day 44960; 14:05:06 is 50706 seconds into it.
  EXPECT_EQ(ParseLogTime(u"2023-02-03 14:05:06"), 44960.0 + 50706000.0 / 86400000.0);
  EXPECT_EQ(ParseLogTime(u"1899-12-30"), 0.0);
  EXPECT_EQ(ParseLogTime(u""), 36526.0);
}

// Texts of the length and layout devices send are read in place; a "0" in front of the
// year changes no number but the length, so the same text then goes the general way.
TEST(ParseLogTime, TheDeviceLayoutReadsAsTheGeneralReadingDoes) {
  struct {
    const char* name;
    const char* text;
    TDateTimeParts expected;
  } cases[] = {
      {"blank and colons", "2026-12-14 10:11:12:345", {2026, 12, 14, 10, 11, 12, 345}},
      {"a dot before the millisecond", "2023-02-03 14:05:06.789", {2023, 2, 3, 14, 5, 6, 789}},
      {"letters and a plus as separators", "2023x02y03+14a05b06c007", {2023, 2, 3, 14, 5, 6, 7}},
      {"separators outside ASCII",
       "2023\xC4\xB0"
       "02\xC4\xB0"
       "03\xC4\xB0"
       "14:05:06:000",
       {2023, 2, 3, 14, 5, 6, 0}},
      {"last moment", "9999-12-31 23:59:59.999", {9999, 12, 31, 23, 59, 59, 999}},
      {"controls trimmed around", "\t2024-02-29 00:00:00.000 ", {2024, 2, 29, 0, 0, 0, 0}},
      {"year 0000 is invalid", "0000-01-01 00:00:00.000", {2000, 1, 1, 0, 0, 0, 0}},
      {"day past the month's end", "2023-02-30 10:00:00.000", {2000, 1, 1, 0, 0, 0, 0}},
      {"hour 99", "2023-02-03 99:00:00.000", {2000, 1, 1, 0, 0, 0, 0}},
      // The same length in other layouts: read the general way, and read alike.
      {"a run of one and a run of four", "2023-2-03 14:05:06.7890", {2000, 1, 1, 0, 0, 0, 0}},
      {"two separators in a row", "2023--02-03 14:05:06.78", {2023, 2, 3, 14, 5, 6, 78}},
      {"a digit where a separator stands", "2023-02-03 14:05:06078X", {2000, 1, 1, 0, 0, 0, 0}},
  };
  // The separator outside ASCII is U+0130, whose low byte 0x30 is the code of "0", so a check on
  // the low byte alone would take it for a digit. In the last case the missing separator makes the
  // second 6078, which is invalid.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Text Sent = T(c.text);
    const auto Expected = TryEncodeDateTime(c.expected);
    ASSERT_TRUE(Expected.has_value());
    EXPECT_EQ(ParseLogTime(Sent), *Expected);
    // The ends are trimmed before the zero goes in front. With a tab left between them, the zero
    // would be a number of its own and become the year.
    const TextView Trimmed = TrimControl(Sent);
    EXPECT_EQ(ParseLogTime(u"0" + Text(Trimmed)), *Expected);
  }
}

}  // namespace
}  // namespace portico
