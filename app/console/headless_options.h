// The command line of portico-server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace portico::console {

struct THeadlessOptions {
  bool Headless = false;
  std::uint16_t Port = 5000;
  std::string Password;
  bool Crypto = false;
  std::optional<std::string> Delay;  // the delay text; none = no delay
  bool Show_Fields = false;
  bool Json = false;
  std::string Code_Page;  // empty = the default code page
  std::size_t Max_Body = 16 * 1024 * 1024;
  // The listen backlog, passed to the system unchanged (0: the protocol's own setting).
  int Backlog = 0;
  // I/O threads; 0 lets the server choose.
  unsigned Io_Threads = 0;
};

// Parses the arguments. Gives the options, or the exit status when the program is to end
// at once: 0 after --help (printed on Out), 2 for bad usage or a missing --headless (the
// message on Err).
struct TParsedOptions {
  std::optional<THeadlessOptions> Options;
  int Exit_Status = 0;
};
TParsedOptions ParseHeadlessOptions(int Argc, const char* const* Argv, std::ostream& Out,
                                    std::ostream& Err);

}  // namespace portico::console
