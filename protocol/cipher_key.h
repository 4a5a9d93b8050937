// The cipher key shared by a device and its host: derived from the password text.
#pragma once

#include "text/text.h"

#include <cstdint>

namespace portico {

// The 64-bit key of Password: its bytes in the ANSI code page given to the cipher
// library's Get_Password. Every text has a key, the empty one included.
std::uint64_t KeyFromPassword(TextView Password);

}  // namespace portico
