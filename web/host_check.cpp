#include "web/host_check.h"

#include "text/text.h"

#include <algorithm>

namespace portico::web {
bool IsLoopbackAddress(const std::string& Address) {
  return Address == "::1" || Address.rfind("127.", 0) == 0;
}

std::vector<std::string> AllowedHosts(const std::string& Address, std::uint16_t Port) {
  if (!IsLoopbackAddress(Address)) return {};
  std::vector<std::string> Names = {"127.0.0.1", "localhost", "[::1]"};
  const std::string Own = Address == "::1" ? "[::1]" : Address;
  if (std::find(Names.begin(), Names.end(), Own) == Names.end()) Names.push_back(Own);
  std::vector<std::string> Allowed;
  for (const std::string& Name : Names) {
    Allowed.push_back(Name + ":" + std::to_string(Port));
    // A browser leaves out the scheme's default port.
    if (Port == 80) Allowed.push_back(Name);
  }
  return Allowed;
}

bool IsAllowedHost(const std::vector<std::string>& Allowed, std::string_view Host) {
  if (Allowed.empty()) return true;
  const std::string Lower = AsciiLowerCase(Host);
  return std::find(Allowed.begin(), Allowed.end(), Lower) != Allowed.end();
}

}  // namespace portico::web
