// portico-server without --headless: the operator's window.
#pragma once

#include "app/core/program_options.h"

#include <iosfwd>

namespace portico::gui {

// Whether a window can be shown: a display is named (DISPLAY or WAYLAND_DISPLAY) or a
// platform is chosen (QT_QPA_PLATFORM).
bool DisplayAvailable();

// Starts the toolkit, shows the window maximised with the controls set from Options
// (listening at once with --listen) and runs the event loop until it is closed. Returns
// the exit status: 0 after the window closes, 2 without a display or with a bad code
// page (the message on Err). A failed --listen shows the error box like the button.
int RunWindow(int& Argc, char** Argv, const app::TProgramOptions& Options, std::ostream& Err);

}  // namespace portico::gui
