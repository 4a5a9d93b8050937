#include "protocol/vocabulary.h"

#include "protocol/data_text.h"
#include "protocol/log_time.h"
#include "protocol/number_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace portico {

using enum TParamField;

namespace {

// A perfect hash of the 22 reserved names: their length, first, middle and last
// characters with ASCII letters folded together, taken modulo the table's size. Any
// character may go in (the fold is only a hash); the one name of a slot is then compared
// in full, so the hash need only keep the reserved names apart.
constexpr std::size_t NameSlots = 64;

constexpr std::size_t NameHash(TextView Name) {
  const auto Fold = [](char16_t C) { return static_cast<std::size_t>(C | 0x20); };
  return (Name.size() + Fold(Name.front()) + Fold(Name.back()) + 7 * Fold(Name[Name.size() / 2])) %
         NameSlots;
}

// Slot -> the position in ReservedParamNames of the name hashed there, or -1.
constexpr std::array<std::int16_t, NameSlots> NameBySlot = [] {
  std::array<std::int16_t, NameSlots> Slots{};
  for (std::int16_t& Slot : Slots) Slot = -1;
  for (std::size_t i = 0; i < ReservedParamNames.size(); ++i)
    Slots[NameHash(ReservedParamNames[i])] = static_cast<std::int16_t>(i);
  return Slots;
}();

constexpr bool ReservedNamesHashApart() {
  std::size_t Filled = 0;
  for (const std::int16_t Slot : NameBySlot) Filled += Slot >= 0 ? 1 : 0;
  return Filled == ReservedParamNames.size();
}
static_assert(ReservedNamesHashApart(), "each reserved name has a slot of its own");

constexpr std::size_t LongestReservedName = [] {
  std::size_t Longest = 0;
  for (const TextView Name : ReservedParamNames) Longest = std::max(Longest, Name.size());
  return Longest;
}();

// Each reserved name lower-cased, with the bit that tells an ASCII letter's cases apart
// set in Mask where the name has a letter: a character C matches position k exactly when
// (C | Mask[k]) == Lower[k], "A" and "a" for "a" but "_" only for "_" (not DEL, which is
// "_" with that bit). Four characters are compared at a time.
struct TFoldedName {
  std::array<char16_t, LongestReservedName> Lower{};
  std::array<char16_t, LongestReservedName> Mask{};
};

constexpr std::array<TFoldedName, ReservedParamNames.size()> FoldedNames = [] {
  std::array<TFoldedName, ReservedParamNames.size()> Folded{};
  for (std::size_t i = 0; i < ReservedParamNames.size(); ++i) {
    const TextView Name = ReservedParamNames[i];
    for (std::size_t k = 0; k < Name.size(); ++k) {
      const bool Letter = AsciiLower(Name[k]) != AsciiUpper(Name[k]);
      Folded[i].Lower[k] = AsciiLower(Name[k]);
      Folded[i].Mask[k] = Letter ? 0x20 : 0;
    }
  }
  return Folded;
}();

std::uint64_t FourChars(const char16_t* At) {
  std::uint64_t Value = 0;
  std::memcpy(&Value, At, sizeof Value);
  return Value;
}

// Whether Name (of the folded name's length) matches it.
bool MatchesFolded(TextView Name, const TFoldedName& Folded) {
  const std::size_t Size = Name.size();
  if (Size < 4) {
    for (std::size_t k = 0; k < Size; ++k)
      if ((Name[k] | Folded.Mask[k]) != Folded.Lower[k]) return false;
    return true;
  }
  // Blocks of four; the last one may overlap the one before it.
  for (std::size_t At = 0;; At += 4) {
    if (At + 4 > Size) At = Size - 4;
    if ((FourChars(Name.data() + At) | FourChars(Folded.Mask.data() + At)) !=
        FourChars(Folded.Lower.data() + At))
      return false;
    if (At + 4 == Size) return true;
  }
}

}  // namespace

int ReservedNameIndex(TextView Name) {
  if (Name.empty() || Name.size() > LongestReservedName) return -1;
  const int Index = NameBySlot[NameHash(Name)];
  if (Index < 0) return -1;
  // The reserved names are ASCII, and a character outside ASCII never matches an ASCII
  // letter (TLowerCaser keeps it apart), so ASCII case folding decides alone.
  const auto At = static_cast<std::size_t>(Index);
  if (Name.size() != ReservedParamNames[At].size() || !MatchesFolded(Name, FoldedNames[At]))
    return -1;
  return Index;
}

int LongNameIndex(TextView Name) {
  // ReservedParamNames is "b" followed by the long names in field order.
  const int Reserved = ReservedNameIndex(Name);
  return Reserved > 0 ? Reserved - 1 : -1;
}

bool IsKnownParamName(TextView Name) { return ReservedNameIndex(Name) >= 0; }

namespace {

// Only the low 8 bits are kept, so the number 258 ends as 2.
std::uint8_t Low8(TextView V) { return static_cast<std::uint8_t>(SignedNumberText(V)); }
std::uint32_t Low32(TextView V) { return static_cast<std::uint32_t>(SignedNumberText(V)); }
// Going through the unsigned form keeps all 32 bits: 4294967295 is stored as -1.
std::int32_t Low32Signed(TextView V) { return static_cast<std::int32_t>(Low32(V)); }

}  // namespace

// One case per field of the vocabulary: long, but a table read top to bottom.
void AssignParamField(THttpParams& P, TParamField Field, TextView Value) {
  // There is no default, so a value outside the enum leaves the record unchanged.
  switch (Field) {
    case Session_Id:
      P.Session_Id = Text(Value);
      break;
    case Message_Type:
      // The cast does not check that the number names a member of the enum, so code that reads
      // this field, or the others set through Low8, must expect unnamed values.
      P.Message_Type = static_cast<THttpMessageType>(Low8(Value));
      break;
    case Completed_Type:
      P.Completed_Type = static_cast<THttpCompletedType>(Low8(Value));
      break;
    case Process_Id:
      P.Process_Id = Low32(Value);
      break;
    case Device_Id:
      P.Device_Id = Low32(Value);
      break;
    case Reader_Num:
      P.Reader_Num = Low32Signed(Value);
      break;
    case Reader_Count:
      P.Reader_Count = Low32Signed(Value);
      break;
    case Card_Id:
      P.Card_Id = static_cast<std::uint64_t>(SignedNumberText(Value));
      break;
    case Password:
      P.Password = SignedNumberText(Value);
      break;
    case Registration_Number:
      P.Registration_Number = SignedNumberText(Value);
      break;
    case User_Count:
      P.User_Count = UnsignedNumberText(Value);
      break;
    case Log_Count:
      P.Log_Count = UnsignedNumberText(Value);
      break;
    case Log_Event:
      P.Log_Event = static_cast<TLogEvent>(Low8(Value));
      break;
    case Log_Time:
      P.Log_Time = ParseLogTime(Value);
      break;
    case Data_Count:
      P.Data_Count = Low32Signed(Value);
      break;
    case Data:
      // Data_Count is passed as the record holds it now, which is why its own text has to be
      // assigned first.
      P.Data = DataFromText(Value, P.Data_Count);
      break;
    case Access_Zones:
      P.Access_Zones.Decode(Value);
      break;
    case Sensors:
      // The number is taken as a 64-bit pattern, and Reader_Count must already be the one sent
      // with it.
      P.Sensors.Unpack(static_cast<std::uint64_t>(SignedNumberText(Value)), P.Reader_Count);
      break;
    case Screen_Model:
      P.Screen.Model = static_cast<TScreenModel>(Low8(Value));
      break;
    case Screen_Width:
      P.Screen.Width = Low32(Value);
      break;
    case Screen_Height:
      P.Screen.Height = Low32(Value);
      break;
  }
}

namespace {

// The long names in UTF-8 (they are ASCII), made once.
const std::array<std::string, ParamFieldCount>& Utf8LongNames() {
  static const std::array<std::string, ParamFieldCount> Names = [] {
    std::array<std::string, ParamFieldCount> Utf8{};
    for (std::size_t i = 0; i < ParamFieldCount; ++i) Utf8[i] = ToUtf8(ParamNames[i].Long_Name);
    return Utf8;
  }();
  return Names;
}

// The names of a set of fields joined by ",", and as a JSON array.
struct TCarriedTexts {
  std::string Text;
  std::string Json;
};

TCarriedTexts MakeCarriedTexts(TCarriedFields Carried) {
  const auto& Names = Utf8LongNames();
  TCarriedTexts Made;
  Made.Json = "[";
  for (std::size_t i = 0; i < ParamFieldCount; ++i) {
    if (!Carried.Has(ParamNames[i].Field)) continue;
    if (!Made.Text.empty()) {
      Made.Text += ',';
      Made.Json += ',';
    }
    Made.Text += Names[i];
    Made.Json.append(1, '"').append(Names[i]).append(1, '"');
  }
  Made.Json += ']';
  return Made;
}

// A device sends the same fields request after request: each thread keeps the texts of
// the last set it was asked for.
const TCarriedTexts& CarriedTexts(TCarriedFields Carried) {
  thread_local TCarriedFields Last;
  thread_local TCarriedTexts Texts = MakeCarriedTexts(Last);
  if (!(Carried == Last)) {
    Texts = MakeCarriedTexts(Carried);
    Last = Carried;
  }
  return Texts;
}

}  // namespace

std::string CarriedNamesText(TCarriedFields Carried) { return CarriedTexts(Carried).Text; }

std::string CarriedNamesJson(TCarriedFields Carried) { return CarriedTexts(Carried).Json; }

std::vector<TextView> CarriedNames(TCarriedFields Carried) {
  std::vector<TextView> Names;
  for (const TParamName& Entry : ParamNames)
    if (Carried.Has(Entry.Field)) Names.push_back(Entry.Long_Name);
  return Names;
}

}  // namespace portico
