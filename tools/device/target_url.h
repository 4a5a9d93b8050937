// Reading the --url argument of portico-device into where a request goes.
#pragma once

#include <string>
#include <string_view>

namespace portico::tools {

struct TRequestTarget {
  std::string Host = "127.0.0.1";
  std::string Port = "5000";
  std::string Path = "/";
};

// The Host header's value for Target: "host:port", the port left out when it is 80, an
// IPv6 address in brackets.
std::string HostHeaderValue(const TRequestTarget& Target);

// Reads "http://host[:port][/path]", or the same without "http://" (taken as http): a host
// name or IPv4 address, or an IPv6 address in brackets; a port from 1 to 65535 (80 when
// absent). The path's bytes that may not appear in a request line (space, control
// characters, non-ASCII, quotes, ...) are percent-escaped; an existing %XX escape is kept.
// Throws TMessageError, with a message that names the fault, for another scheme ("xyz://"
// before the first "/"), user information ("user:password@"), a query or fragment, an
// empty or malformed host, and a port that is not a number in range.
TRequestTarget ParseTargetUrl(std::string_view Url);

}  // namespace portico::tools
