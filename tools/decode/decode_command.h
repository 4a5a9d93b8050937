// portico-decode: decodes captured raw HTTP requests as the server would and prints the
// log entry and the decoded record of each, as text or as JSON lines.
#pragma once

#include <iosfwd>

namespace portico::tools {

// Runs the tool. Files named on the command line are read (standard input for none or
// "-"), each request decoded and printed as soon as it has been read. Returns 0 when
// every request was decoded, 2 when a file could not be read (a directory included), a
// request could not be parsed, Out could not be written, or the arguments were wrong
// (with a message on Err). Notices (a block that deciphered to nothing or looks
// enciphered while the cipher is off, an option without effect) go to Err; with
// --strict, a request that carried one makes the status 1 (when it would be 0).
int RunDecode(int Argc, const char* const* Argv, std::istream& In, std::ostream& Out,
              std::ostream& Err);

}  // namespace portico::tools
