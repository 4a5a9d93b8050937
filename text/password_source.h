// Where a program's device password comes from, for all three programs alike:
// --password on the command line (quick, but `ps` shows the command line to every user of
// the machine), --password-file FILE, or PORTICO_PASSWORD in the environment (which only
// the process's own user and root can read). --password and --password-file exclude each
// other; either wins over PORTICO_PASSWORD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace portico {

// The environment variable read when neither option gives the password.
inline constexpr const char* Password_Variable = "PORTICO_PASSWORD";

// The longest first line a password file may hold, in bytes.
inline constexpr std::size_t Max_Password_File_Line = 4096;

// What the command line and the environment say; each absent when not given.
struct TPasswordSources {
  std::optional<std::string> Option;       // --password's value
  std::optional<std::string> File;         // --password-file's path
  std::optional<std::string> Environment;  // PORTICO_PASSWORD's value
  // systemd's $CREDENTIALS_DIRECTORY: a file under it is the service's own credential,
  // whose mode systemd chose (0400 or 0440), and is not warned about.
  std::optional<std::string> Credentials_Directory;
};

// The sources that the environment gives (PORTICO_PASSWORD, CREDENTIALS_DIRECTORY); the
// caller fills in the options.
TPasswordSources PasswordSourcesFromEnvironment();

enum class TPasswordOrigin { poNone, poOption, poFile, poEnvironment };

struct TPassword {
  std::string Value;  // UTF-8, as --password gives it; empty: no password
  TPasswordOrigin Origin = TPasswordOrigin::poNone;
  // For messages, never the password itself: "--password", "the password in
  // --password-file" or "PORTICO_PASSWORD"; empty when none was given.
  std::string Named;
  std::vector<std::string> Warnings;  // each to follow "PROGRAM: warning: "
  std::string Error;                  // not empty: the program stops with bad usage (status 2)
};

// The password the sources give. A password file gives its first line: a leading UTF-8
// byte order mark and the CR of a CR LF line end are dropped, nothing else is trimmed; an
// empty file (or an empty first line) means no password. An error names the file and
// why: it cannot be opened or read, it is a directory, its first line is longer than
// Max_Password_File_Line bytes, holds a NUL byte or is not UTF-8. A regular file that
// its group or others may read gives a warning (not under Credentials_Directory). The
// file may be a pipe (`--password-file <(pass show device)`): it is read up to its first
// line end. Both --password and --password-file is an error.
TPassword ResolvePassword(const TPasswordSources& Sources);

}  // namespace portico
