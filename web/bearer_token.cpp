#include "web/bearer_token.h"

#include "text/text.h"

#include <sodium.h>

namespace portico::web {

bool CarriesToken(std::optional<std::string_view> Authorization, std::string_view Token) {
  constexpr std::string_view Scheme = "bearer ";
  if (!Authorization || Token.empty() || Authorization->size() < Scheme.size()) return false;
  if (AsciiLowerCase(Authorization->substr(0, Scheme.size())) != Scheme) return false;
  const std::string_view Given = Authorization->substr(Scheme.size());
  // Only the length is told apart early: every token the server makes has the same one.
  if (Given.size() != Token.size()) return false;
  return sodium_memcmp(Given.data(), Token.data(), Token.size()) == 0;
}

}  // namespace portico::web
