// Numbers written in decimal: whole ones read as a query string or a path carries them, and
// fractions written for logs and JSON.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace portico {

// The number Digits writes: one or more of the digits 0-9 and nothing else (no sign, no
// space, no "0x"; leading zeros are allowed), within TNumber's range; nullopt for anything
// else, the empty text included. The same in every locale.
template <std::integral TNumber>
std::optional<TNumber> ParseDecimal(std::string_view Digits) {
  // from_chars would take a leading "-" for a signed type.
  if (Digits.empty() || Digits.front() < '0' || Digits.front() > '9') return std::nullopt;
  TNumber Value{};
  const char* const End = Digits.data() + Digits.size();
  const auto [Stop, Error] = std::from_chars(Digits.data(), End, Value);
  if (Error != std::errc() || Stop != End) return std::nullopt;
  return Value;
}

// Value with Digits digits after the point ("1.5", "65"), rounded to nearest, a point
// whatever the locale (printf's "%.1f" writes "1,5" in a Turkish one, which would break a
// JSON number and every reader of a log line). Value must be finite.
inline std::string FixedDecimal(double Value, int Digits) {
  char Digits_Text[64];
  const auto [End, Error] = std::to_chars(Digits_Text, Digits_Text + sizeof Digits_Text, Value,
                                          std::chars_format::fixed, Digits);
  if (Error != std::errc()) return "0";
  return std::string(Digits_Text, End);
}

}  // namespace portico
