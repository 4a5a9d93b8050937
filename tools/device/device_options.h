// portico-device's command line: the options as typed, read with CLI11 and checked.
#pragma once

#include "text/password_source.h"

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portico::tools {

struct TDeviceOptions {
  std::string Url = "http://127.0.0.1:5000/";
  std::string Form = "query";
  std::string Password;
  bool Crypto = false;
  std::optional<std::string> Code_Page;  // absent: the default code page stays
  bool Dry_Run = false;
  std::size_t Count = 0;  // 0: send once; otherwise load mode
  std::size_t Concurrency = 1;
  // Load mode as a fleet: the requests go out as Devices devices, the n-th with the
  // message's Device_Id (1 when it names none) plus n modulo Devices.
  std::size_t Devices = 1;
  // Load mode: requests a second over all connections; 0 is as fast as they go.
  double Rate = 0;
  std::chrono::milliseconds Timeout{10'000};
  std::vector<std::string> Fields;  // the NAME=VALUE arguments, unread
  bool Form_Given = false;          // --form was on the command line
  // Where Password came from (--password, --password-file, PORTICO_PASSWORD), and that
  // source as messages name it; none: the empty password.
  TPasswordOrigin Password_Origin = TPasswordOrigin::poNone;
  std::string Password_Named;

  // Replay: send the requests of these captures instead of building a message.
  std::vector<std::string> Replay_Files;
};

// The most connections load mode opens; more would exhaust file descriptors and local ports
// long before they made the load heavier.
inline constexpr std::size_t MaxConcurrency = 10'000;
// The most devices one load plays, and the fastest rate asked for.
inline constexpr std::size_t MaxDevices = 100'000;
inline constexpr double MaxRate = 1'000'000;
// The longest --timeout, one day: longer waits are a typing mistake.
inline constexpr std::chrono::milliseconds MaxTimeout{86'400'000};

// Reads the command line into Options. Returns the exit status when the tool must stop
// here: 0 after --help or --version (printed on Out), 2 for an unknown option, a missing or
// malformed value, a count or concurrency that is negative or out of range, a time-out that
// is not a number of seconds from 0.001 to 86400, or an empty --codepage (said on Err,
// prefixed with "portico-device: "), and for --replay with message arguments or --form,
// which it would ignore, for a --replay file that is missing, a directory or unreadable,
// and for a password that cannot be had (--password with
// --password-file, a password file that cannot be read; see ResolvePassword). Returns
// nothing when the run goes on.
std::optional<int> ParseDeviceOptions(int Argc, const char* const* Argv, TDeviceOptions& Options,
                                      std::ostream& Out, std::ostream& Err);

// "--count" or "--concurrency" text: decimal digits only, at most Max. Throws TMessageError
// naming Option otherwise.
std::size_t ParseWholeNumber(std::string_view Option, std::string_view Text, std::size_t Min,
                             std::size_t Max);

// "--rate" text: requests a second as a decimal number, finite, from 0.001 to MaxRate.
// Throws TMessageError otherwise.
double ParseRate(std::string_view Text);

// "--timeout" text: seconds as a decimal number ("0.25", "10", "1e1"), finite, from 0.001 to
// 86400, rounded to whole milliseconds. Throws TMessageError otherwise.
std::chrono::milliseconds ParseTimeout(std::string_view Text);

}  // namespace portico::tools
