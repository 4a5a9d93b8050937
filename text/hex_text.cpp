/*
 * Turns bytes into upper-case hexadecimal text and back; decoding is all or nothing, so one bad
 * digit discards the bytes already gathered.
 */
#include "text/hex_text.h"

namespace portico {

Text BytesToHexText(const std::uint8_t* Data, std::size_t Count) {
  Text Hex(Count * 2, u'\0');
  for (std::size_t i = 0; i < Count; ++i) {
    Hex[2 * i] = static_cast<char16_t>(UpperHexDigits[Data[i] >> 4]);
    Hex[2 * i + 1] = static_cast<char16_t>(UpperHexDigits[Data[i] & 0x0F]);
  }
  return Hex;
}

std::optional<Bytes> HexTextToBytes(TextView Hex) {
  // With an even size, Hex[i + 1] below stays in range.
  if (Hex.size() % 2 != 0) return std::nullopt;
  Bytes Result;
  Result.reserve(Hex.size() / 2);
  for (std::size_t i = 0; i < Hex.size(); i += 2) {
    const int High = HexDigitValue(Hex[i]);
    const int Low = HexDigitValue(Hex[i + 1]);
    if (High < 0 || Low < 0) return std::nullopt;
    // "3F" gives 3 * 16 + 15 = 63.
    Result.push_back(static_cast<std::uint8_t>(High * 16 + Low));
  }
  return Result;
}

}  // namespace portico
