// portico-ctl: a command-line client of the server's web API (devices, records, waits,
// commands for devices).
#pragma once

#include <iosfwd>

namespace portico::tools::ctl {

// Runs the tool with its command line and Token_Variable, PORTICO_TOKEN's value (nullptr
// when the environment has none). Returns 0 when what was asked happened; 1 when it did
// not (a 404, a refusal with the server's reason, a command that failed, expired or was
// cancelled, a wait that timed out); 2 for bad usage, a connection that failed, a token
// the server asks for, an answer that is not the API's JSON, or output that could not be
// written.
int RunCtl(int Argc, const char* const* Argv, std::ostream& Out, std::ostream& Err,
           const char* Token_Variable_Value);

}  // namespace portico::tools::ctl
