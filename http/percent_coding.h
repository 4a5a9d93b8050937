// Percent-coding of the pieces of a query string or url-encoded form, both ways. Locale-
// free: which bytes go out as they are does not depend on the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace portico::http {

// Percent-decodes one piece ("+" is a blank first); a "%" not followed by two hex digits
// stays as it is.
std::string PercentDecode(std::string_view Piece);

// Percent-encodes bytes for a query string or an url-encoded form: ASCII letters and
// digits and "-", ".", "_", "~" go as they are, every other byte as "%XX" (upper-case hex).
std::string PercentEncode(std::string_view Bytes);

}  // namespace portico::http
