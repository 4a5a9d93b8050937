// The option a mistyped one was probably meant to be, for "unknown option --prot (did you
// mean --port?)".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portico {

// The long option of Known ("--port", ...) closest to Typed ("--prot", "--Port",
// "--port=80": what follows "=" is left out), or none when none is close. Close: letter
// case aside, one edit away (a letter wrong, missing, extra, or two neighbours swapped) for
// names of up to 5 letters after the dashes, two for longer ones; or Typed is the start,
// at least 3 letters long, of exactly one option. The closest wins, the first in Known on
// a tie. Typed equal to an option gives that option.
std::optional<std::string> NearestOption(std::string_view Typed,
                                         const std::vector<std::string>& Known);

}  // namespace portico
