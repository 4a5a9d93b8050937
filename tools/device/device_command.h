// portico-device: sends a device message to a server in any of the protocol's request
// forms, plain or enciphered, once or as a load.
#pragma once

#include "text/text.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace portico::tools {

// Runs the tool. Returns 0 for a 2xx reply (and for --dry-run and a load run whose
// replies were all 2xx), 1 for any other reply or a network failure, 2 for bad arguments.
int RunDevice(int Argc, const char* const* Argv, std::ostream& Out, std::ostream& Err,
              bool Err_Is_Terminal);

}  // namespace portico::tools
