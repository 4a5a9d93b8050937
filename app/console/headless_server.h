// portico-server --headless: the server without a window. Requests are decoded and
// answered on the server's threads; the log of what was answered goes to standard output
// through a writer of its own, status and errors to standard error.
#pragma once

#include "app/console/log_output.h"
#include "app/core/program_options.h"

#include <iosfwd>

namespace portico::app {
class TCommandKeeping;
}

namespace portico::console {

// Runs the server until SIGINT, SIGTERM or SIGHUP; SIGUSR1 reopens the capture file and
// has the record store look at its file again.
// Returns the exit status: 0 after a clean stop, 1 when the port cannot be bound or the
// capture file is another process's. The code page is the caller's to set first. Blocks those
// signals in the calling thread (and so in every thread it starts) before listening. Out gets the
// log (or the JSON records); when it takes nothing, entries beyond a bounded queue are
// dropped and said on Err, and a stop gives it up after a second.
// Commands holds the commands queued for devices that the replies carry; when none is
// given the run makes its own from Options (--command-timeout). Given, it must outlive the
// call.
int RunServer(const app::TProgramOptions& Options, TLogOutput& Out, std::ostream& Err,
              app::TCommandKeeping* Commands = nullptr);

}  // namespace portico::console
