#include "tools/ctl/api_token.h"

#include "text/file_descriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>

namespace portico::tools::ctl {
namespace {

std::string_view Trimmed(std::string_view Text) {
  constexpr std::string_view Blanks = " \t\r\n";
  const std::size_t First = Text.find_first_not_of(Blanks);
  if (First == std::string_view::npos) return {};
  return Text.substr(First, Text.find_last_not_of(Blanks) - First + 1);
}

// What is wrong with Token as the value of an Authorization header, or empty.
std::string TokenFault(std::string_view Token) {
  if (Token.empty()) return "is empty";
  for (const char C : Token) {
    const auto Byte = static_cast<unsigned char>(C);
    // Visible ASCII only: a line break would end the header and start another.
    if (Byte <= 0x20 || Byte >= 0x7F) return "holds a character a token cannot have";
  }
  return {};
}

TToken FromFile(const std::string& File) {
  TToken Token;
  const TFileDescriptor Fd(::open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (Fd.Get() < 0) {
    Token.Error = "--token-file " + File + ": " + std::strerror(errno);
    return Token;
  }
  std::string Read;
  if (const int Failed = Fd.ReadAtMost(Max_Token_File_Bytes + 1, Read, true); Failed != 0) {
    Token.Error = "--token-file " + File + ": " + std::strerror(Failed);
    return Token;
  }
  const std::size_t Line_End = Read.find('\n');
  if (Line_End == std::string::npos && Read.size() > Max_Token_File_Bytes) {
    Token.Error = "--token-file " + File + ": the first line is longer than " +
                  std::to_string(Max_Token_File_Bytes) + " bytes";
    return Token;
  }
  const std::string_view Line = Trimmed(std::string_view(Read).substr(0, Line_End));
  if (const std::string Fault = TokenFault(Line); !Fault.empty()) {
    Token.Error = "--token-file " + File + ": the token " + Fault;
    return Token;
  }
  Token.Value = std::string(Line);
  return Token;
}

}  // namespace

TToken ResolveToken(const std::optional<std::string>& File,
                    const std::optional<std::string>& Environment) {
  if (File) return FromFile(*File);
  TToken Token;
  // An empty variable is how a shell unsets it for one command.
  if (!Environment || Environment->empty()) return Token;
  const std::string_view Value = Trimmed(*Environment);
  if (const std::string Fault = TokenFault(Value); !Fault.empty()) {
    Token.Error = std::string(Token_Variable) + ": the token " + Fault;
    return Token;
  }
  Token.Value = std::string(Value);
  return Token;
}

}  // namespace portico::tools::ctl
