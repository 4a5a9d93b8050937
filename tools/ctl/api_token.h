// Where portico-ctl's token for the web API comes from: a file (--token-file) or the
// environment (PORTICO_TOKEN), never the command line, which `ps` shows to every user of
// the machine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace portico::tools::ctl {

// The environment variable read when --token-file is not given.
inline constexpr const char* Token_Variable = "PORTICO_TOKEN";

// The most a token file is read of, in bytes: a token is 32 hexadecimal digits.
inline constexpr std::size_t Max_Token_File_Bytes = 4096;

struct TToken {
  std::string Value;  // empty: no token is sent
  std::string Error;  // not empty: the run stops with bad usage (status 2)
};

// The token: the first line of File when given (blanks and a CR around it dropped), else
// Environment (PORTICO_TOKEN's value, trimmed likewise) when given. An error names the
// file and why: it cannot be opened or read, its first line is empty, longer than
// Max_Token_File_Bytes, or holds a byte a header value cannot carry (a control
// character, a blank inside it, a byte that is not ASCII); the same checks apply to the
// variable. Neither given (or an empty variable) is no token and no error.
TToken ResolveToken(const std::optional<std::string>& File,
                    const std::optional<std::string>& Environment);

}  // namespace portico::tools::ctl
