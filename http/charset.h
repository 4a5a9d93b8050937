// Turning the bytes of a decoded request parameter into 16-bit text in the character set
// that the request names (UTF-8 by default).
#pragma once

#include <string>
#include <string_view>

namespace portico::http {

// Decodes Bytes in the named character set (any name iconv knows; empty means UTF-8).
// Byte sequences that are not valid in it become U+FFFD, one per offending byte, and
// decoding goes on. An unknown character set name decodes as UTF-8.
std::u16string DecodeCharset(std::string_view Bytes, std::string_view Charset);

// Whether Charset names UTF-8 (or is empty, which means UTF-8), in any letter case.
bool IsUtf8Charset(std::string_view Charset);

}  // namespace portico::http
