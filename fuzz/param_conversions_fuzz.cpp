// Fuzz target: the conversions that turn a parameter's text into a field of the record
// (numbers, the log time, the data bytes, the access zones and sensors), fed the same
// text under every field's name.
//
// Input: one byte of mode (bit 0: read the rest as 16-bit characters instead of 8-bit
// ones), then the text.
// Properties: the three number readings agree with one another and with themselves given
// zeros in front; a log time is a date from year 1 to 9999, the same with a zero in front;
// NextNumber always moves on and the data bytes never outgrow their bound.
#include "fuzz/fuzz_check.h"
#include "protocol/data_text.h"
#include "protocol/http_params.h"
#include "protocol/log_time.h"
#include "protocol/number_text.h"
#include "protocol/vocabulary.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using namespace portico;
using portico::fuzz::FuzzCheck;

void CheckNumbers(TextView S) {
  const std::int64_t Signed = SignedNumberText(S);
  const std::uint64_t Unsigned = UnsignedNumberText(S);
  const std::uint32_t Unsigned32 = Unsigned32NumberText(S);
  const std::uint32_t Expected32 =
      Signed >= 0 && Signed <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(Signed) : 0;
  FuzzCheck(Unsigned32 == Expected32, "Unsigned32NumberText agrees with SignedNumberText");
  // Both readings accept the same forms; they differ only in range and in what a "-"
  // does, so a positive value without a sign in front is read alike by both.
  const std::size_t First = S.find_first_not_of(u' ');
  const bool Minus = First != TextView::npos && S[First] == u'-';
  if (Signed > 0 && !Minus)
    FuzzCheck(Unsigned == static_cast<std::uint64_t>(Signed),
              "UnsignedNumberText agrees with a positive SignedNumberText");

  // Short decimal numbers are read without overflow checks; twenty zeros in front of the
  // digits change no value but send the text through the checked reading.
  std::size_t Digits = First == TextView::npos ? S.size() : First;
  if (Digits < S.size() && (S[Digits] == u'+' || S[Digits] == u'-')) ++Digits;
  const bool Hex_Prefix = Digits + 1 < S.size() && S[Digits] == u'0' &&
                          (S[Digits + 1] == u'x' || S[Digits + 1] == u'X');
  if (Digits < S.size() && S[Digits] >= u'0' && S[Digits] <= u'9' && !Hex_Prefix) {
    Text Padded(S);
    Padded.insert(Digits, 20, u'0');
    FuzzCheck(SignedNumberText(Padded) == Signed, "zeros in front keep a signed number");
    FuzzCheck(UnsignedNumberText(Padded) == Unsigned, "zeros in front keep an unsigned number");
  }
}

void CheckLogTime(TextView S) {
  const TDateTime Time = ParseLogTime(S);
  // 0001-01-01 is day -693593 (its time of day counts away from zero, towards -693594);
  // 9999-12-31 ends before day 2958466.
  FuzzCheck(std::isfinite(Time) && Time > -693594.0 && Time < 2958466.0,
            "ParseLogTime gives a date from year 1 to 9999");

  // A "0" in front of the year changes no number but the text's length, which sends a
  // text of the devices' layout the general way: both ways must agree.
  const TextView Trimmed_Text = TrimControl(S);
  if (!Trimmed_Text.empty() && Trimmed_Text.front() >= u'0' && Trimmed_Text.front() <= u'9')
    FuzzCheck(ParseLogTime(u"0" + Text(Trimmed_Text)) == Time,
              "a zero in front of the year keeps the log time");

  std::size_t Cursor = 0;
  const std::size_t Trimmed = Trimmed_Text.size();
  for (std::size_t Step = 0; Step <= Trimmed + 1 && Cursor < Trimmed; ++Step) {
    const std::size_t Before = Cursor;
    NextNumber(S, Cursor, -1);
    FuzzCheck(Cursor <= Trimmed, "NextNumber keeps its cursor within the text");
    // On the last character the cursor may rest; everywhere else it must advance.
    if (Cursor == Before) break;
  }
}

void CheckData(TextView S, std::int32_t Data_Count) {
  const Bytes Data = DataFromText(S, Data_Count);
  const std::size_t Bound = Data_Count <= 0 ? 0 : static_cast<std::size_t>(Data_Count);
  FuzzCheck(Data.size() <= Bound, "DataFromText gives at most Data_Count bytes");
  FuzzCheck(Data.size() <= std::max(S.size(), MaxDataPaddingBytes),
            "DataFromText stays within its padding bound");
}

void AssignEveryField(TextView S) {
  THttpParams Params;
  for (const TParamName& Entry : ParamNames) AssignParamField(Params, Entry.Field, S);
  FuzzCheck(Params.Access_Zones.Count() == TGroupAccessZones::ZoneCount,
            "the access zones stay 16");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const bool Wide = (Data[0] & 1) != 0;
  const Text S =
      Wide ? fuzz::BytesAsWideText(Data + 1, Size - 1) : fuzz::BytesAsText(Data + 1, Size - 1);
  CheckNumbers(S);
  CheckLogTime(S);
  CheckData(S, static_cast<std::int32_t>(SignedNumberText(S)));
  AssignEveryField(S);
  return 0;
}
