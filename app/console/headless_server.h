// portico-server --headless: the server without a window. The window's thread is a
// dedicated thread, the log goes to standard output, status and errors to standard error.
#pragma once

#include "app/core/program_options.h"

#include <iosfwd>

namespace portico::console {

// Runs the server until SIGINT or SIGTERM. Returns the exit status: 0 after a clean
// stop, 1 when the port cannot be bound, 2 for a bad code page. Blocks SIGINT and SIGTERM
// in the calling thread (and so in every thread it starts) before listening.
int RunServer(const app::TProgramOptions& Options, std::ostream& Out, std::ostream& Err);

}  // namespace portico::console
