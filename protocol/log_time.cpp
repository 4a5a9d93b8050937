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

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

// The digits of T[At, At + Count) as a number (they are all digits).
std::int32_t FixedDigits(TextView T, std::size_t At, std::size_t Count) {
  std::int32_t Value = 0;
  for (std::size_t k = At; k < At + Count; ++k) Value = Value * 10 + (T[k] - u'0');
  return Value;
}

// Whether T is the form devices send, "2023-02-03 14:05:06.789": digit runs of four, two,
// two, two, two, two and three, each pair of runs apart by a single non-digit. Seven
// NextNumber readings of such a text give the runs' values, so they are read in place.
constexpr std::size_t DeviceFormSize = 23;
constexpr std::size_t DeviceFormRuns[7][2] = {{0, 4},  {5, 2},  {8, 2}, {11, 2},
                                              {14, 2}, {17, 2}, {20, 3}};

bool HasDeviceForm(TextView T) {
  if (T.size() != DeviceFormSize) return false;
  std::size_t At = 0;
  for (const auto& Run : DeviceFormRuns) {
    for (; At < Run[0]; ++At)
      if (IsDigit(T[At])) return false;
    for (; At < Run[0] + Run[1]; ++At)
      if (!IsDigit(T[At])) return false;
  }
  return true;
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
  if (HasDeviceForm(T)) {
    for (int i = 0; i < 7; ++i)
      Parts[i] = FixedDigits(T, DeviceFormRuns[i][0], DeviceFormRuns[i][1]);
  } else {
    for (int i = 0; i < 7; ++i) Parts[i] = NextNumberTrimmed(T, Cursor, Defaults[i]);
  }

  auto Low16 = [](std::int32_t V) { return static_cast<int>(static_cast<std::uint16_t>(V)); };
  const TDateTimeParts P{Low16(Parts[0]), Low16(Parts[1]), Low16(Parts[2]), Low16(Parts[3]),
                         Low16(Parts[4]), Low16(Parts[5]), Low16(Parts[6])};
  if (const auto Encoded = TryEncodeDateTime(P)) return *Encoded;
  return *TryEncodeDateTime(TDateTimeParts{2000, 1, 1, 0, 0, 0, 0});
}

}  // namespace portico
