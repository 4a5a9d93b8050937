// The defence against DNS rebinding: a page bound to a loopback address answers only
// requests that name it by a loopback name, so that a site in the operator's browser
// whose name was made to point at 127.0.0.1 cannot read the records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace portico::web {

// Whether Address (as written by ParseWebAddress) is a loopback address: 127.0.0.0/8 or
// ::1.
bool IsLoopbackAddress(const std::string& Address);

// The Host header values (lower case) a server listening on Address, Port answers: for a
// loopback address, "127.0.0.1", "localhost", "[::1]" and the address itself, each with
// ":Port" (and without it too when Port is 80). Empty, meaning any Host, for any other
// address: whoever binds the page to a network address means it to be reached by name.
std::vector<std::string> AllowedHosts(const std::string& Address, std::uint16_t Port);

// Whether Host (as sent; missing is empty) is one of Allowed, letters of either case
// alike; always true when Allowed is empty.
bool IsAllowedHost(const std::vector<std::string>& Allowed, std::string_view Host);

}  // namespace portico::web
