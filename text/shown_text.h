// How device text is shown to a person: a name, value or reply command from the network
// may hold any character, and a raw line break or terminal escape in it would write
// lines that look like the program's own, or drive the operator's terminal. The server's
// log and portico-device's output both show text this way.
#pragma once

#include "text/text.h"

namespace portico {

// T with every control character (codes 0..31 and 127) written visibly: "\t", "\n",
// "\r" for tab, line feed and carriage return, "\xHH" (two upper-case hex digits) for
// the others; a backslash is written "\\" so that the shown text reads back to exactly
// one original. Text with neither control characters nor backslashes is returned
// unchanged.
Text ShownInLog(TextView T);
// Appends ShownInLog(T) to Out.
void AppendShownInLog(Text& Out, TextView T);

}  // namespace portico
