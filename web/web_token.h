// The page's token: 128 random bits as 32 lower-case hexadecimal digits, made at start
// (or taken from a file the operator keeps) and written to a file only its owner reads,
// where scripts and the window find it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace portico::web {

struct TWebToken {
  std::string Value;  // 32 hexadecimal digits
  std::string Path;   // the file that holds it
};

// An environment variable's value; none when it is unset or empty.
using TEnvironment = std::function<std::optional<std::string>(const char* Name)>;
// The process's own environment.
std::optional<std::string> ProcessEnvironment(const char* Name);

// Where the token goes when no file is named: $RUNTIME_DIRECTORY/web-token (a systemd
// service's own folder; the first when it names several), else
// $XDG_RUNTIME_DIR/portico/web-token, else $HOME/.cache/portico/web-token. Empty when
// none of them is set.
std::string DefaultWebTokenPath(const TEnvironment& Environment = ProcessEnvironment);

// A new token: 128 bits from libsodium's generator as 32 lower-case hexadecimal digits.
std::string NewWebToken();

// Whether Text is a token file's content: 32 hexadecimal digits (either case), a line
// feed after them allowed. The token is Text without the line feed.
bool IsWebTokenText(const std::string& Text);

// The token of File when File holds one; a new one written there when File does not
// exist. Throws std::runtime_error with the reason when File holds anything else, is a
// symbolic link or not a plain file (neither is followed), or cannot be read or written.
TWebToken ReadOrMakeWebToken(const std::string& File);

// A new token written to File, replacing what was there (a symbolic link itself, never
// what it points to). Throws std::runtime_error with the reason when it cannot.
TWebToken MakeWebToken(const std::string& File);

// Writes Token and a line feed to File with mode 0600, whole or not at all: into a new
// file beside it (made with O_EXCL and O_NOFOLLOW, so nothing there beforehand is written
// through), then renamed onto File. The folders missing on the way are made with mode
// 0700. Throws std::runtime_error with the reason when it cannot.
void WriteWebTokenFile(const std::string& File, const std::string& Token);

}  // namespace portico::web
