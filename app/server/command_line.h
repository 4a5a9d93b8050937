// The command line of portico-server, for both of its front ends: the headless server
// takes the options as its settings, the window as its controls' first values. Each
// option is declared here once, with its help text; its default is the one in the type
// it fills.
#pragma once

#include "app/core/program_options.h"

#include <iosfwd>
#include <optional>

namespace portico::server {

// Gives the options, or the exit status when the program is to end at once: 0 after
// --help (printed on Out), 2 for bad usage (the message on Err).
struct TParsedOptions {
  std::optional<app::TProgramOptions> Options;
  int Exit_Status = 0;
};
TParsedOptions ParseCommandLine(int Argc, const char* const* Argv, std::ostream& Out,
                                std::ostream& Err);

}  // namespace portico::server
