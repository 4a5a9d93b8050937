#include "devices/device_observation.h"

#include <cmath>

namespace portico::devices {

namespace {

// std::llround of a Magnitude from 0 to below 2^52, without the call: there its whole
// part converts exactly and the fraction is the exact difference.
std::int64_t RoundedHalfUp(double Magnitude) {
  const auto Whole = static_cast<std::int64_t>(Magnitude);
  return Magnitude - static_cast<double>(Whole) >= 0.5 ? Whole + 1 : Whole;
}

}  // namespace

std::optional<TLocalTime> LocalTimeOf(TDateTime Value) {
  using namespace std::chrono;
  constexpr std::int64_t Ms_Per_Day = 86'400'000;
  // Also refuses what is not a number; beyond, the years are out of range anyway.
  if (!(Value > -700000 && Value < 3000000)) return std::nullopt;
  // The record's reading: the whole value's magnitude to the millisecond, its days counted
  // back from 1899-12-30 for a negative value, its time of day always forward.
  const std::int64_t Total = RoundedHalfUp(std::fabs(Value) * Ms_Per_Day);
  const std::int64_t Days = Value < 0 ? -(Total / Ms_Per_Day) : Total / Ms_Per_Day;
  constexpr local_days Epoch{year(1899) / December / 30};
  constexpr local_days First{year(1) / January / 1};
  constexpr local_days Last{year(9999) / December / 31};
  const local_days Day = Epoch + days(Days);
  if (Day < First || Day > Last) return std::nullopt;
  return Day + milliseconds(Total % Ms_Per_Day);
}

}  // namespace portico::devices
