// Conversions of parameter text to numbers. None of them fails: a text that is not a
// number of the expected form gives 0.
//
// Form: blanks (character 32) in front are skipped; an optional "+" or "-"; then decimal
// digits, or hexadecimal digits of either case behind "$", "x", "X", "0x" or "0X". At
// least one digit, and nothing after the digits (not even a blank).
#pragma once

#include "text/text.h"

#include <cstdint>

namespace portico {

// Decimal values must lie in the signed 64-bit range; a hexadecimal value may be any
// 64-bit pattern, read as two's complement.
std::int64_t SignedNumberText(TextView S);

// 0 to 18446744073709551615; a "-" in front of a non-zero value gives 0.
std::uint64_t UnsignedNumberText(TextView S);

// A signed number text whose value lies from 0 to 4294967295; anything else gives 0.
std::uint32_t Unsigned32NumberText(TextView S);

}  // namespace portico
