// Reading the device's log-time text ("2023-02-03 14:05:06" and the like).
#pragma once

#include "text/text.h"

#include <cstddef>
#include <cstdint>

namespace portico {

// Reads the next run of decimal digits at Cursor in S trimmed of characters of code 32
// and below, and moves Cursor onto the next digit (or the last character). Gives Default
// when no digit stands at the cursor or the text is used up, and 0 when the digits do
// not fit a signed 32-bit number.
std::int32_t NextNumber(TextView S, std::size_t& Cursor, std::int32_t Default);

// Year, month, day, hour, minute, second and millisecond, in that order, separated by
// any non-digits; missing ones take 2000, 1, 1, 0, 0, 0, 0. When they do not make a
// valid date-time the result is 2000-01-01 00:00:00.000.
TDateTime ParseLogTime(TextView S);

}  // namespace portico
