#include "protocol/number_text.h"

#include "text/hex_text.h"

#include <limits>
#include <optional>

namespace portico {
namespace {

struct TParsedNumber {
  bool Negative = false;
  bool Hexadecimal = false;
  std::uint64_t Magnitude = 0;  // digits read as an unsigned number, no overflow
};

// Reads the common form; empty when the text is malformed or the digits exceed 64 bits.
std::optional<TParsedNumber> ParseNumberText(TextView S) {
  std::size_t i = 0;
  while (i < S.size() && S[i] == u' ') ++i;
  TParsedNumber Result;
  if (i < S.size() && (S[i] == u'+' || S[i] == u'-')) {
    Result.Negative = S[i] == u'-';
    ++i;
  }
  if (i < S.size() && (S[i] == u'$' || S[i] == u'x' || S[i] == u'X')) {
    Result.Hexadecimal = true;
    ++i;
  } else if (i + 1 < S.size() && S[i] == u'0' && (S[i + 1] == u'x' || S[i + 1] == u'X')) {
    Result.Hexadecimal = true;
    i += 2;
  }
  const unsigned Base = Result.Hexadecimal ? 16 : 10;
  if (i == S.size()) return std::nullopt;
  // Nineteen decimal digits stay below 2^64: the short decimal numbers a device sends
  // need neither the digit table nor the overflow checks.
  if (!Result.Hexadecimal && S.size() - i <= 19) {
    for (; i < S.size(); ++i) {
      const auto Digit = static_cast<unsigned>(S[i]) - u'0';
      if (Digit > 9) return std::nullopt;
      Result.Magnitude = Result.Magnitude * 10 + Digit;
    }
    return Result;
  }
  for (; i < S.size(); ++i) {
    const int Digit = HexDigitValue(S[i]);
    if (Digit < 0 || static_cast<unsigned>(Digit) >= Base) return std::nullopt;
    // Overflow checks without a division per digit.
    std::uint64_t Next = 0;
    if (__builtin_mul_overflow(Result.Magnitude, std::uint64_t{Base}, &Next) ||
        __builtin_add_overflow(Next, static_cast<std::uint64_t>(Digit), &Next))
      return std::nullopt;
    Result.Magnitude = Next;
  }
  return Result;
}

}  // namespace

std::int64_t SignedNumberText(TextView S) {
  const auto N = ParseNumberText(S);
  if (!N) return 0;
  if (N->Hexadecimal) {
    // Unsigned subtraction wraps, so "$FFFFFFFFFFFFFFFF" and "-$1" both give -1.
    const std::uint64_t Pattern = N->Negative ? 0 - N->Magnitude : N->Magnitude;
    return static_cast<std::int64_t>(Pattern);
  }
  constexpr std::uint64_t MaxPositive = std::numeric_limits<std::int64_t>::max();
  if (N->Negative) {
    // The negative side reaches one further: 9223372036854775808 is accepted behind "-" and
    // refused without it.
    if (N->Magnitude > MaxPositive + 1) return 0;
    return static_cast<std::int64_t>(0 - N->Magnitude);
  }
  return N->Magnitude > MaxPositive ? 0 : static_cast<std::int64_t>(N->Magnitude);
}

std::uint64_t UnsignedNumberText(TextView S) {
  const auto N = ParseNumberText(S);
  if (!N || (N->Negative && N->Magnitude != 0)) return 0;
  return N->Magnitude;
}

std::uint32_t Unsigned32NumberText(TextView S) {
  // Going through the signed reading, "$FFFFFFFF" gives 4294967295, while "$FFFFFFFFFFFFFFFF"
  // arrives as -1 and gives 0.
  const std::int64_t V = SignedNumberText(S);
  return (V >= 0 && V <= 0xFFFFFFFFLL) ? static_cast<std::uint32_t>(V) : 0;
}

}  // namespace portico
