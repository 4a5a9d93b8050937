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

// When Body is the hexadecimal text of an enciphered reply envelope, its deciphered text.
std::optional<Text> DecipherReply(std::string_view Body, TextView Password);

}  // namespace portico::tools
