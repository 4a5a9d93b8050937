// Calendar arithmetic for TDateTime (days since 1899-12-30 00:00; for days before that
// date the time of day is subtracted, so the fraction's magnitude is always the time).
#pragma once

#include "text/text.h"
#include "text/time_text.h"

#include <optional>
#include <string>

namespace portico {

// Empty when the parts do not name a real moment in the years 1 to 9999.
std::optional<TDateTime> TryEncodeDateTime(const TDateTimeParts& P);

// The parts of a date-time, rounded to the millisecond.
TDateTimeParts DecodeDateTime(TDateTime Value);

// "YYYY-MM-DDTHH:MM:SS.mmm" of a date-time, as IsoLogTime writes its parts.
inline std::string IsoLogTime(TDateTime Value) { return IsoLogTime(DecodeDateTime(Value)); }

}  // namespace portico
