// Hexadecimal digits and the conversions of bytes to and from their hexadecimal text,
// shared by the protocol (reply envelope), the HTTP layer (percent escapes), the record
// display and the tools.
#pragma once

#include "text/text.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace portico {

// The digit of each value 0..15.
inline constexpr std::string_view UpperHexDigits = "0123456789ABCDEF";
inline constexpr std::string_view LowerHexDigits = "0123456789abcdef";

// The value of one hexadecimal digit of either case, or -1 for any other character.
template <typename C>
constexpr int HexDigitValue(C Ch) {
  if (Ch >= C('0') && Ch <= C('9')) return static_cast<int>(Ch - C('0'));
  if (Ch >= C('a') && Ch <= C('f')) return static_cast<int>(Ch - C('a')) + 10;
  if (Ch >= C('A') && Ch <= C('F')) return static_cast<int>(Ch - C('A')) + 10;
  return -1;
}

// Two upper-case hexadecimal digits per byte, in order.
Text BytesToHexText(const std::uint8_t* Data, std::size_t Count);
inline Text BytesToHexText(const Bytes& B) { return BytesToHexText(B.data(), B.size()); }

// Two hexadecimal digits (either case) per byte to the bytes; empty for anything else
// (an odd count, a character that is not a digit). The empty text gives no bytes.
std::optional<Bytes> HexTextToBytes(TextView Hex);

}  // namespace portico
