// The page's check of a request's token: the Authorization header against the token the
// server made at start, in constant time so that the time of a refusal tells nothing of
// how much of a guess was right.
#pragma once

#include <optional>
#include <string_view>

namespace portico::web {

// Whether Authorization ("Bearer TOKEN", the scheme in either case, one blank after it)
// carries Token. False for none, another scheme, a token of another length, and always
// for an empty Token: a server without a token takes none.
bool CarriesToken(std::optional<std::string_view> Authorization, std::string_view Token);

}  // namespace portico::web
