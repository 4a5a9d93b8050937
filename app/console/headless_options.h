// The command line of portico-server.
#pragma once

#include "app/core/program_options.h"

#include <iosfwd>
#include <optional>

namespace portico::console {

using THeadlessOptions = app::TProgramOptions;

// Parses the arguments. Gives the options, or the exit status when the program is to end
// at once: 0 after --help (printed on Out), 2 for bad usage (the message on Err).
struct TParsedOptions {
  std::optional<THeadlessOptions> Options;
  int Exit_Status = 0;
};
TParsedOptions ParseHeadlessOptions(int Argc, const char* const* Argv, std::ostream& Out,
                                    std::ostream& Err);

}  // namespace portico::console
