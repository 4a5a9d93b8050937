// How device text appears in the log and the record display; the escaping itself is
// shared with the tools (protocol/shown_text.h).
#pragma once

#include "protocol/shown_text.h"

namespace portico::app {

using portico::ShownInLog;

}  // namespace portico::app
