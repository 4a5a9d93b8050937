// The checks a command's text passes before it is queued: it goes out as one line of a
// reply envelope, in ISO-8859-9, one byte a character.
#pragma once

#include "text/text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace portico::commands {

// The longest command, in characters (bytes once in ISO-8859-9).
inline constexpr std::size_t Max_Command_Characters = 4096;

// Checks Utf8 and gives it as text in Command. Returns why it cannot be a command, or the
// empty string when it can: not UTF-8, empty, not one line (a CR, LF or NUL, named with
// its place), longer than Max_Command_Characters, or a character that ISO-8859-9 cannot
// carry ("U+20AC at character 5"; characters count from 1).
std::string CheckCommandText(std::string_view Utf8, Text& Command);

}  // namespace portico::commands
