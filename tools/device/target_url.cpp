#include "tools/device/target_url.h"

#include "text/decimal_text.h"
#include "tools/device/message_error.h"

#include <cstdio>
#include <optional>

namespace portico::tools {
namespace {

// Plain ranges keep the answer independent of the locale and well defined for negative char
// values, which the standard isalnum does not accept.
bool IsAsciiAlnum(char C) {
  return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

bool IsHexDigit(char C) {
  return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}

// The characters a path segment may hold as they are, besides "/" and %XX escapes.
bool IsPathCharacter(char C) {
  return IsAsciiAlnum(C) ||
         std::string_view("-._~!$&'()*+,;=:@/").find(C) != std::string_view::npos;
}

// Escapes byte by byte: "/a b%20%zz" becomes "/a%20b%20%25zz". The valid escape stays, and the
// stray "%" is escaped itself.
std::string EscapePath(std::string_view Path) {
  std::string Out;
  for (std::size_t I = 0; I < Path.size(); ++I) {
    const char C = Path[I];
    const bool Kept_Escape =
        C == '%' && I + 2 < Path.size() && IsHexDigit(Path[I + 1]) && IsHexDigit(Path[I + 2]);
    if (IsPathCharacter(C) || Kept_Escape) {
      // For a kept escape this adds only the "%"; its two digits pass as ordinary characters in
      // the next rounds.
      Out += C;
      continue;
    }
    char Escape[4];
    // Without the cast a negative char would be widened to eight hexadecimal digits and cut to the
    // wrong two.
    std::snprintf(Escape, sizeof Escape, "%%%02X", static_cast<unsigned char>(C));
    Out += Escape;
  }
  return Out;
}

std::string Quoted(std::string_view Text) { return "\"" + std::string(Text) + "\""; }

void CheckHost(std::string_view Host, bool Bracketed) {
  if (Host.empty()) throw TMessageError("the URL has no host");
  for (const char C : Host) {
    if (IsAsciiAlnum(C) || C == '-' || C == '.' || C == '_') continue;
    // Inside brackets ":" separates the groups of an IPv6 address and "%" introduces a zone. Only
    // the characters are checked, not the form of the address.
    if (Bracketed && (C == ':' || C == '%')) continue;
    if (!Bracketed && C == ':')
      throw TMessageError("an IPv6 address in the URL goes in brackets: http://[::1]:5000/");
    throw TMessageError("the URL's host " + Quoted(Host) +
                        " may hold only letters, digits, \"-\", \".\" and \"_\"");
  }
}

std::string CheckPort(std::string_view Port) {
  const std::optional<unsigned> Number = ParseDecimal<unsigned>(Port);
  if (!Number || *Number < 1 || *Number > 65535)
    throw TMessageError("the URL's port must be a number from 1 to 65535 (got " + Quoted(Port) +
                        ")");
  return std::to_string(*Number);
}

}  // namespace

TRequestTarget ParseTargetUrl(std::string_view Url) {
  constexpr std::string_view Scheme = "http://";
  // "127.0.0.1:8080/" and "localhost:8080" are what people type for a server on this
  // machine; only a URL that names its scheme can name the wrong one.
  const std::size_t Scheme_End = Url.find("://");
  const bool Names_Scheme =
      Scheme_End != std::string_view::npos &&
      Url.substr(0, Scheme_End).find_first_of("/?#") == std::string_view::npos;
  if (Names_Scheme && !Url.starts_with(Scheme))
    throw TMessageError("the URL must start with http:// (got " + Quoted(Url) + ")");
  const std::string_view Rest = Names_Scheme ? Url.substr(Scheme.size()) : Url;
  const std::size_t Slash = Rest.find_first_of("/?#");
  const std::string_view Authority = Rest.substr(0, Slash);
  const std::string_view Path = Slash == std::string_view::npos ? "/" : Rest.substr(Slash);
  // Has to come before EscapePath, which would turn "?" into "%3F" and hide the query.
  if (Path.find_first_of("?#") != std::string_view::npos)
    throw TMessageError("the URL must not carry a query; give parameters as NAME=VALUE");
  if (Authority.find('@') != std::string_view::npos)
    throw TMessageError(
        "the URL must not carry a user name or password (user:password@host): "
        "devices do not authenticate over HTTP");

  TRequestTarget Target;
  Target.Path = EscapePath(Path);
  std::string_view Host = Authority;
  std::string_view Port = "80";
  const bool Bracketed = !Authority.empty() && Authority.front() == '[';
  if (Bracketed) {
    const std::size_t Close = Authority.find(']');
    if (Close == std::string_view::npos) throw TMessageError("unclosed [ in the URL's host");
    Host = Authority.substr(1, Close - 1);
    const std::string_view After = Authority.substr(Close + 1);
    if (!After.empty() && !After.starts_with(":"))
      throw TMessageError("unexpected " + Quoted(After) + " after the URL's host");
    // "[::1]:" leaves an empty port here, which CheckPort refuses; without the colon the port
    // stays 80.
    if (!After.empty()) Port = After.substr(1);
  } else if (const std::size_t Colon = Authority.rfind(':'); Colon != std::string_view::npos) {
    // The split is at the last colon, so an unbracketed "::1:5000" leaves "::1" as host, and
    // CheckHost answers with the hint about brackets.
    Host = Authority.substr(0, Colon);
    Port = Authority.substr(Colon + 1);
  }
  CheckHost(Host, Bracketed);
  Target.Host = std::string(Host);
  Target.Port = CheckPort(Port);
  return Target;
}

std::string HostHeaderValue(const TRequestTarget& Target) {
  const std::string Host_Name =
      Target.Host.find(':') != std::string::npos ? "[" + Target.Host + "]" : Target.Host;
  return Target.Port == "80" ? Host_Name : Host_Name + ":" + Target.Port;
}

}  // namespace portico::tools
