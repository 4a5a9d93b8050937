/*
 * Checks the conversion between calendar parts and a serial day number held in a double, where the
 * whole part counts days from 1899-12-30 and the fraction is the time of day. Known values,
 * refused parts and a sweep over the years 1 to 9999 are compared in turn.
 */
#include "protocol/date_time.h"

#include <gtest/gtest.h>

#include <tuple>

namespace portico {
namespace {

// The tuple holds references into P, so P has to outlive the comparison.
auto Tie(const TDateTimeParts& P) {
  return std::tie(P.Year, P.Month, P.Day, P.Hour, P.Minute, P.Second, P.Millisecond);
}

// Before day zero the time moves away from zero: 06:00 on 1899-12-29 is -1 - 0.25 = -1.25, not
// -0.75. The serials here are exact in binary, which allows plain equality.
TEST(DateTime, KnownDaysHaveTheirSerialNumbers) {
  struct {
    const char* name;
    TDateTimeParts parts;
    double serial;
  } cases[] = {
      {"day zero", {1899, 12, 30}, 0.0},
      {"noon of day two", {1900, 1, 1, 12}, 2.5},
      {"year 2000", {2000, 1, 1}, 36526.0},
      {"2023-02-03", {2023, 2, 3}, 44960.0},
      {"first representable day", {1, 1, 1}, -693593.0},
      {"last representable day", {9999, 12, 31}, 2958465.0},
      {"before day zero the time is subtracted", {1899, 12, 29, 6}, -1.25},
      {"day before day zero at midnight", {1899, 12, 29}, -1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto Encoded = TryEncodeDateTime(c.parts);
    ASSERT_TRUE(Encoded.has_value());
    EXPECT_EQ(*Encoded, c.serial);
    EXPECT_EQ(Tie(DecodeDateTime(c.serial)), Tie(c.parts));
  }
}

TEST(DateTime, EncodeRejectsPartsThatNameNoRealMoment) {
  struct {
    const char* name;
    TDateTimeParts parts;
  } cases[] = {
      {"year 0", {0, 1, 1}},
      {"year 10000", {10000, 1, 1}},
      {"month 13", {2000, 13, 1}},
      {"April 31", {2000, 4, 31}},
      {"February 29 of 1900", {1900, 2, 29}},
      {"February 29 of 2023", {2023, 2, 29}},
      {"February 30 of 2000", {2000, 2, 30}},
      {"hour 24", {2000, 1, 1, 24}},
      {"negative minute", {2000, 1, 1, 0, -1}},
      {"millisecond 1000", {2000, 1, 1, 0, 0, 0, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(TryEncodeDateTime(c.parts).has_value());
  }
}

TEST(DateTime, DecodeUndoesEncodeAcrossTheWholeCalendar) {
  // Every fifth day from year 1 to 9999, at a time of day that moves with the day, so
  // that both sides of day zero and all month lengths are crossed.
  int Checked = 0;
  for (int Y = 1; Y <= 9999; ++Y) {
    for (int M = 1; M <= 12; ++M) {
      // The first day shifts between 1 and 5 with year and month; January of year 1 starts at day
      // 3.
      for (int D = 1 + (Y + M) % 5; D <= 31; D += 5) {
        const TDateTimeParts P{Y, M, D, (Y + D) % 24, (M * D) % 60, (Y * 7) % 60, (Y * D) % 1000};
        const auto Encoded = TryEncodeDateTime(P);
        // Days run to 31 in all months, so dates such as April 31 are refused here and skipped.
        if (!Encoded) continue;
        ++Checked;
        const TDateTimeParts Back = DecodeDateTime(*Encoded);
        if (Tie(Back) != Tie(P)) {
          ADD_FAILURE() << Y << "-" << M << "-" << D << " " << P.Hour << ":" << P.Minute << ":"
                        << P.Second << "." << P.Millisecond;
          // Stops at the first mismatch, as one broken rule could otherwise report a flood of
          // failures.
          return;
        }
      }
    }
  }
  // Without this, an encoder that refused everything would pass.
  EXPECT_GT(Checked, 0);
}

TEST(DateTime, ConsecutiveDaysDifferByOne) {
  TDateTimeParts P{2000, 2, 28};
  const double Feb28 = *TryEncodeDateTime(P);
  P.Day = 29;
  EXPECT_EQ(*TryEncodeDateTime(P), Feb28 + 1);
  P.Month = 3;
  P.Day = 1;
  EXPECT_EQ(*TryEncodeDateTime(P), Feb28 + 2);
}

}  // namespace
}  // namespace portico
