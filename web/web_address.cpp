/*
 * Reads a listening address given as PORT, ADDRESS:PORT or [IPv6]:PORT. ParseWebAddress splits the
 * text, ParsePort checks the number, and CanonicalAddress has the system parse the address and
 * write it back. The first failure puts its reason in Error and returns none; a port alone leaves
 * the default address of TWebAddress in place.
 */
#include "web/web_server.h"

#include <arpa/inet.h>
#include <array>
#include <netinet/in.h>

namespace portico::web {
namespace {

// PORT alone: 1 to 5 decimal digits, 0 to 65535.
std::optional<std::uint16_t> ParsePort(std::string_view Text) {
  // At most five digits keep Value at or below 99999, so the sum cannot overflow before the range
  // check.
  if (Text.empty() || Text.size() > 5) return std::nullopt;
  unsigned Value = 0;
  for (const char C : Text) {
    if (C < '0' || C > '9') return std::nullopt;
    Value = Value * 10 + static_cast<unsigned>(C - '0');
  }
  if (Value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(Value);
}

// The address in its usual written form ("::1" for "0:0::1"), or none when Text is not an
// address of that family. inet_pton takes dotted quads only (no "127.1") and no zone.
std::optional<std::string> CanonicalAddress(int Family, const std::string& Text) {
  // Sized for the larger family: an IPv4 address fills just the first 4 of the 16 bytes.
  std::array<unsigned char, sizeof(in6_addr)> Binary{};
  if (inet_pton(Family, Text.c_str(), Binary.data()) != 1) return std::nullopt;
  std::array<char, INET6_ADDRSTRLEN> Written{};
  if (inet_ntop(Family, Binary.data(), Written.data(), Written.size()) == nullptr)
    return std::nullopt;
  return std::string(Written.data());
}

}  // namespace

std::optional<TWebAddress> ParseWebAddress(std::string_view Text, std::string& Error) {
  const auto Fail = [&Error](std::string Why) -> std::optional<TWebAddress> {
    Error = std::move(Why);
    return std::nullopt;
  };
  const auto Quoted = [](std::string_view S) { return "\"" + std::string(S) + "\""; };
  if (Text.empty()) return Fail("no port given (PORT, ADDRESS:PORT or [IPv6]:PORT)");

  std::string_view Address_Text;
  std::string_view Port_Text = Text;
  bool Named = false;  // an address came before the port
  int Family = AF_INET;
  // Brackets are handled first, because the colon test of the other branch would refuse the IPv6
  // address inside them.
  if (Text.front() == '[') {
    const auto Close = Text.find(']');
    if (Close == std::string_view::npos) return Fail(Quoted(Text) + " has no closing \"]\"");
    Address_Text = Text.substr(1, Close - 1);
    Port_Text = Text.substr(Close + 1);
    if (Port_Text.empty() || Port_Text.front() != ':')
      return Fail(Quoted(Text) + " has no \":PORT\" after the address");
    Port_Text.remove_prefix(1);
    Named = true;
    Family = AF_INET6;
  } else if (const auto Colon = Text.rfind(':'); Colon != std::string_view::npos) {
    Address_Text = Text.substr(0, Colon);
    Port_Text = Text.substr(Colon + 1);
    Named = true;
    if (Address_Text.find(':') != std::string_view::npos)
      return Fail("an IPv6 address goes in brackets: [" + std::string(Address_Text) +
                  "]:" + std::string(Port_Text));
  }

  const auto Port = ParsePort(Port_Text);
  if (!Port) return Fail("port " + Quoted(Port_Text) + " is not a number from 0 to 65535");
  TWebAddress Address;
  Address.Port = *Port;
  if (!Named) return Address;  // PORT alone: loopback
  const auto Canonical = CanonicalAddress(Family, std::string(Address_Text));
  if (!Canonical)
    return Fail(Quoted(Address_Text) +
                (Family == AF_INET6 ? " is not an IPv6 address"
                                    : " is not an IPv4 address (a host name is not taken)"));
  Address.Address = *Canonical;
  return Address;
}

}  // namespace portico::web
