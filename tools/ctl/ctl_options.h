// portico-ctl's command line: the options every command takes, the command and its own
// arguments, each declared once with its help text, and checked before anything is sent.
#pragma once

#include "tools/ctl/api_client.h"
#include "tools/ctl/record_filters.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace portico::tools::ctl {

enum class TCtlCommand {
  ccDevices,  // GET /api/devices
  ccDevice,   // GET /api/devices/ID
  ccForget,   // DELETE /api/devices/ID
  ccRecords,  // GET /api/records?FILTERS
  ccWait,     // GET /api/wait?FILTERS&timeout=S
  ccQueue,    // POST /api/devices/ID/commands
  ccCommand,  // GET /api/commands/ID
  ccCancel,   // DELETE /api/commands/ID
};

// The most seconds the server waits for a record or a command's end.
inline constexpr unsigned Max_Wait_Seconds = 300;

// What queue sends, and whether it then waits for the command's end.
struct TQueueOptions {
  std::string Command;
  std::optional<std::uint32_t> Process_Id;
  std::optional<unsigned> Timeout;  // seconds, 1 to 86400
  std::optional<unsigned> Resends;  // 0 to 100
  bool Wait = false;
  unsigned Wait_Timeout = Max_Wait_Seconds;
};

struct TCtlOptions {
  std::string Url = std::string(Default_Server_Url);
  std::optional<std::string> Token_File;
  bool Json = false;  // print the server's JSON as it came
  TCtlCommand Command = TCtlCommand::ccDevices;
  // device, forget, queue: the device ("7", "peer:127.0.0.1"); command, cancel: the
  // command's Id (a decimal number from 1).
  std::string Id;
  TRecordFilters Filters;      // records, wait
  unsigned Wait_Seconds = 30;  // wait's --timeout
  TQueueOptions Queue;
};

// Reads the command line into Options. Returns the exit status when the run ends here: 0
// after --help or --version (written to Out), 2 for bad usage with the message on Err (an
// unknown command or option, a value out of range, an unknown --type, a token given on the
// command line, a --token-file that is missing, a directory or unreadable); nullopt to go
// on.
std::optional<int> ParseCtlOptions(int Argc, const char* const* Argv, TCtlOptions& Options,
                                   std::ostream& Out, std::ostream& Err);

}  // namespace portico::tools::ctl
