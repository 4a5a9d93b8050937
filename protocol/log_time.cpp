#include "protocol/log_time.h"

#include "protocol/date_time.h"

namespace portico {

namespace {

// NextNumber on a text trimmed already.
std::int32_t NextNumberTrimmed(TextView T, std::size_t& Cursor, std::int32_t Default) {
  if (T.empty() || Cursor >= T.size()) return Default;

  std::int64_t Value = 0;
  bool AnyDigit = false;
  bool Overflow = false;
  while (Cursor < T.size() && T[Cursor] >= u'0' && T[Cursor] <= u'9') {
    AnyDigit = true;
    if (!Overflow) {
      Value = Value * 10 + (T[Cursor] - u'0');
      Overflow = Value > INT32_MAX;
    }
    ++Cursor;
  }
  if (Cursor < T.size()) {
    // Stopped at a separator: step to the next digit, or to the last character.
    while (Cursor + 1 < T.size() && !(T[Cursor] >= u'0' && T[Cursor] <= u'9')) ++Cursor;
  }
  if (!AnyDigit) return Default;
  return Overflow ? 0 : static_cast<std::int32_t>(Value);
}

}  // namespace

std::int32_t NextNumber(TextView S, std::size_t& Cursor, std::int32_t Default) {
  return NextNumberTrimmed(TrimControl(S), Cursor, Default);
}

TDateTime ParseLogTime(TextView S) {
  std::size_t Cursor = 0;
  std::int32_t Parts[7];
  const std::int32_t Defaults[7] = {2000, 1, 1, 0, 0, 0, 0};
  // Trimming once gives the text that each NextNumber would trim again.
  const TextView T = TrimControl(S);
  for (int i = 0; i < 7; ++i) Parts[i] = NextNumberTrimmed(T, Cursor, Defaults[i]);

  auto Low16 = [](std::int32_t V) { return static_cast<int>(static_cast<std::uint16_t>(V)); };
  const TDateTimeParts P{Low16(Parts[0]), Low16(Parts[1]), Low16(Parts[2]), Low16(Parts[3]),
                         Low16(Parts[4]), Low16(Parts[5]), Low16(Parts[6])};
  if (const auto Encoded = TryEncodeDateTime(P)) return *Encoded;
  return *TryEncodeDateTime(TDateTimeParts{2000, 1, 1, 0, 0, 0, 0});
}

}  // namespace portico
