// The Turkish description of every device log event, and which events are successes.
#pragma once

#include "protocol/http_params.h"
#include "text/text.h"

namespace portico {

// The description of the event with this ordinal; the empty text for 51 to 255.
TextView EventText(TLogEvent Event);

// True exactly for the 14 events that report a granted passage.
bool IsSuccessLogEvent(TLogEvent Event);

}  // namespace portico
