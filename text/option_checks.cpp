#include "text/option_checks.h"

#include "text/decimal_text.h"

#include <charconv>
#include <utility>

namespace portico {
namespace {

std::string Got(const std::string& Text) { return " (got \"" + Text + "\")"; }

// "0.001", "86400", "1.5": the shortest text that reads back as Value.
std::string NumberText(double Value) {
  char Written[64];
  const auto [End, Error] = std::to_chars(Written, Written + sizeof Written, Value);
  return Error == std::errc() ? std::string(Written, End) : std::string("?");
}

}  // namespace

std::optional<double> ParseDecimalNumber(std::string_view Text) {
  // from_chars takes "nan" and "inf" too, and a leading "-": the range checks refuse them.
  double Value = 0;
  const char* const End = Text.data() + Text.size();
  const auto [Stop, Error] = std::from_chars(Text.data(), End, Value);
  if (Text.empty() || Error != std::errc() || Stop != End) return std::nullopt;
  return Value;
}

TOptionCheck WholeNumberCheck(std::uint64_t Min, std::uint64_t Max) {
  const std::string Range =
      Max == UINT64_MAX
          ? "a whole number, " + std::to_string(Min) + " or more"
          : "a whole number from " + std::to_string(Min) + " to " + std::to_string(Max);
  return [Min, Max, Range](const std::string& Text) -> std::string {
    const std::optional<std::uint64_t> Number = ParseDecimal<std::uint64_t>(Text);
    const bool Leading_Zero = Text.size() > 1 && Text.front() == '0';
    if (!Number || Leading_Zero || *Number < Min || *Number > Max)
      return "must be " + Range + Got(Text);
    return {};
  };
}

TOptionCheck SecondsCheck(double Min, double Max) {
  const std::string Range =
      "a number of seconds from " + NumberText(Min) + " to " + NumberText(Max);
  return [Min, Max, Range](const std::string& Text) -> std::string {
    const std::optional<double> Seconds = ParseDecimalNumber(Text);
    // Written so that NaN fails too.
    if (!Seconds || !(*Seconds >= Min && *Seconds <= Max)) return "must be " + Range + Got(Text);
    return {};
  };
}

TOptionCheck WordCheck(std::vector<std::string> Words) {
  std::string Choices;
  for (std::size_t I = 0; I < Words.size(); ++I) {
    if (I > 0) Choices += I + 1 == Words.size() ? " or " : ", ";
    Choices += Words[I];
  }
  return [Words = std::move(Words), Choices](const std::string& Text) -> std::string {
    for (const std::string& Word : Words)
      if (Text == Word) return {};
    return "must be " + Choices + Got(Text);
  };
}

}  // namespace portico
