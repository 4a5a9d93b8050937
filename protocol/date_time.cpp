/*
 * Converts between calendar parts and a day number with a fraction for the time of day. Both
 * directions go through whole days counted from 1970, shifted by EpochDays to the 1899-12-30
 * origin. Encoding checks the parts first, because the day arithmetic and the month table rely on
 * valid months and days.
 */
#include "protocol/date_time.h"

#include <cmath>
#include <cstdint>

namespace portico {
namespace {

constexpr std::int64_t MsPerDay = 86'400'000;

bool IsLeapYear(int Y) { return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0; }

// M must be 1 to 12, as it indexes the table; TryEncodeDateTime tests the month before it calls
// this.
int DaysInMonth(int Y, int M) {
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return M == 2 && IsLeapYear(Y) ? 29 : Days[M - 1];
}

// Days from 1970-01-01 in the proleptic Gregorian calendar (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t Y, unsigned M, unsigned D) {
  // January and February count as the end of the previous year, which puts the leap day last.
  Y -= M <= 2;
  const std::int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const auto Yoe = static_cast<unsigned>(Y - Era * 400);
  const unsigned Doy = (153 * (M > 2 ? M - 3 : M + 9) + 2) / 5 + D - 1;
  const unsigned Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + static_cast<std::int64_t>(Doe) - 719468;
}

void CivilFromDays(std::int64_t Z, int& Y, int& M, int& D) {
  Z += 719468;
  const std::int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const auto Doe = static_cast<unsigned>(Z - Era * 146097);
  const unsigned Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const unsigned Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const unsigned Mp = (5 * Doy + 2) / 153;
  D = static_cast<int>(Doy - (153 * Mp + 2) / 5 + 1);
  M = static_cast<int>(Mp < 10 ? Mp + 3 : Mp - 9);
  Y = static_cast<int>(static_cast<std::int64_t>(Yoe) + Era * 400 + (M <= 2));
}

// This is -25569, the distance from 1970-01-01 back to day 0.
const std::int64_t EpochDays = DaysFromCivil(1899, 12, 30);

}  // namespace

std::optional<TDateTime> TryEncodeDateTime(const TDateTimeParts& P) {
  if (P.Year < 1 || P.Year > 9999 || P.Month < 1 || P.Month > 12 || P.Day < 1 ||
      P.Day > DaysInMonth(P.Year, P.Month) || P.Hour < 0 || P.Hour > 23 || P.Minute < 0 ||
      P.Minute > 59 || P.Second < 0 || P.Second > 59 || P.Millisecond < 0 || P.Millisecond > 999)
    return std::nullopt;
  const auto Days = static_cast<double>(
      DaysFromCivil(P.Year, static_cast<unsigned>(P.Month), static_cast<unsigned>(P.Day)) -
      EpochDays);
  const double Time =
      static_cast<double>(((P.Hour * 60 + P.Minute) * 60 + P.Second) * 1000 + P.Millisecond) /
      static_cast<double>(MsPerDay);
  // Before day 0 the time is subtracted: 1899-12-29 06:00 is day -1 and time 0.25, giving -1.25.
  return Days >= 0 ? Days + Time : Days - Time;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
  TDateTimeParts P;
  // NaN and the infinities have no millisecond count, so they give default parts.
  if (!std::isfinite(Value)) return P;
  // Rounding before the split lets a carry reach the days: 1.9999999999 becomes 2 days and 0 ms,
  // not a time with 1000 ms.
  const auto TotalMs = static_cast<std::int64_t>(std::llround(std::fabs(Value) * MsPerDay));
  std::int64_t Days = TotalMs / MsPerDay;
  std::int64_t Ms = TotalMs % MsPerDay;
  if (Value < 0) Days = -Days;
  CivilFromDays(EpochDays + Days, P.Year, P.Month, P.Day);
  P.Millisecond = static_cast<int>(Ms % 1000);
  Ms /= 1000;
  P.Second = static_cast<int>(Ms % 60);
  Ms /= 60;
  P.Minute = static_cast<int>(Ms % 60);
  P.Hour = static_cast<int>(Ms / 60);
  return P;
}

}  // namespace portico
