// Calendar arithmetic for TDateTime (days since 1899-12-30 00:00; for days before that
// date the time of day is subtracted, so the fraction's magnitude is always the time).
#pragma once

#include "text/text.h"

#include <optional>

namespace portico {

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Empty when the parts do not name a real moment in the years 1 to 9999.
std::optional<TDateTime> TryEncodeDateTime(const TDateTimeParts& P);

// The parts of a date-time, rounded to the millisecond.
TDateTimeParts DecodeDateTime(TDateTime Value);

}  // namespace portico
