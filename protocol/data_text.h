// The "Data" parameter under its long name: one byte per character of the text.
#pragma once

#include "text/text.h"

#include <cstdint>

namespace portico {

// The most zero bytes that a Data_Count larger than its text may add behind the text.
// Far above anything a device stores as user data, it stops one number in a request
// from allocating up to 2 GiB.
inline constexpr std::size_t MaxDataPaddingBytes = 1 << 20;

// Data_Count bytes (none when it is 0 or negative): byte k is the low 8 bits of the
// text's character k, and bytes past the end of the text are 0. The result never grows
// beyond the larger of the text's length and MaxDataPaddingBytes.
Bytes DataFromText(TextView S, std::int32_t Data_Count);

}  // namespace portico
