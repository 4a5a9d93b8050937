// Checks of an option's value as typed, in the program's words, for CLI11's
// Option::check (which takes any std::function<std::string(const std::string&)>, so that
// this folder needs no CLI11): each gives an empty text for a good value, else what
// follows the option's name, e.g. "must be a whole number from 0 to 65535 (got "abc")".
// Numbers are read the same in every locale: CLI11 would read "010" as octal, and "1.5"
// not at all under a Turkish locale, whose decimal separator is a comma.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portico {

using TOptionCheck = std::function<std::string(const std::string&)>;

// Decimal digits only, without a sign or a leading zero (but "0" itself), from Min to Max.
TOptionCheck WholeNumberCheck(std::uint64_t Min, std::uint64_t Max);

// A number of seconds from Min to Max: decimal, with a point for a fraction ("0.25", "10",
// "1e1"); not "nan" or "inf".
TOptionCheck SecondsCheck(double Min, double Max);

// One of Words, as written: "must be request, second or never (got "x")".
TOptionCheck WordCheck(std::vector<std::string> Words);

// The number Text writes as SecondsCheck reads it (a point whatever the locale); none when
// it writes none.
std::optional<double> ParseDecimalNumber(std::string_view Text);

}  // namespace portico
