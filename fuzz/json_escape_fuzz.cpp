// Fuzz target: the JSON writer's escaper against the JSON library, on any bytes.
//
// Input: the bytes of one string (any bytes: invalid UTF-8, controls, separators and
// direction marks included).
// Properties: AppendJsonEscaped writes exactly what nlohmann's dump (invalid UTF-8
// replaced) followed by EscapeInvisibleInJson writes for the same string; what it appends
// leaves the text before it alone; the writer's Latin-1 reading of the bytes is the
// library's dump of the same characters; both read back with the library as the string
// the library took in. The same bytes read as UTF-16 (two bytes a unit, any surrogates)
// are written as text exactly as their UTF-8 is; a member written in one call is its key
// and then its value, for the string, the text and a number made of the bytes; a run of
// numbers is its members one by one.
#include "fuzz/fuzz_check.h"
#include "text/json_writer.h"
#include "text/shown_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace portico;
using portico::fuzz::FuzzCheck;

std::string LibraryDump(const std::string& S) {
  return EscapeInvisibleInJson(
      nlohmann::json(S).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string Input(reinterpret_cast<const char*>(Data), Size);
  const std::string Expected = LibraryDump(Input);

  std::string Ours = "{\"k\":";
  TJsonWriter W(Ours);
  W.Value(std::string_view(Input));
  FuzzCheck(Ours.compare(0, 5, "{\"k\":") == 0, "the writer leaves what was there");
  FuzzCheck(Ours.substr(5) == Expected, "the escaper writes what the library writes");

  // The library reads what it wrote back as the string it took in, bytes not UTF-8
  // replaced: so does it read ours.
  const std::string Read_Back = nlohmann::json::parse(Ours.substr(5)).get<std::string>();
  FuzzCheck(Read_Back == nlohmann::json::parse(Expected).get<std::string>(),
            "the escaped string reads back as the library's");

  std::string Latin1;
  TJsonWriter(Latin1).Latin1(Input);
  FuzzCheck(Latin1 == LibraryDump(ToUtf8(AsciiToText(Input))),
            "bytes read as Latin-1 are written as the library writes their characters");

  Text Units(Size / 2, u'\0');
  for (std::size_t I = 0; I < Units.size(); ++I)
    Units[I] = static_cast<char16_t>(Data[2 * I] | (Data[2 * I + 1] << 8));
  std::string As_Text;
  std::string As_Utf8;
  TJsonWriter(As_Text).BeginArray().Null().Value(TextView(Units));
  TJsonWriter(As_Utf8).BeginArray().Null().Value(std::string_view(ToUtf8(Units)));
  FuzzCheck(As_Text == As_Utf8, "text is written as its UTF-8 is");

  std::int64_t Number = 0;
  std::memcpy(&Number, Data, std::min(Size, sizeof Number));
  const TJsonKey Name("Registration_Number");
  for (const bool After_Element : {false, true}) {
    std::string One;
    std::string Two;
    TJsonWriter W1(One);
    TJsonWriter W2(Two);
    W1.BeginObject();
    W2.BeginObject();
    if (After_Element) {
      W1.Key("x").Null();
      W2.Key("x").Null();
    }
    W1.Member(Name, std::string_view(Input)).Member(Name, TextView(Units)).Member(Name, Number);
    W2.Key(Name)
        .Value(std::string_view(Input))
        .Key(Name)
        .Value(TextView(Units))
        .Key(Name)
        .Value(Number);
    FuzzCheck(One == Two, "a member is its key and then its value");
    const auto Unsigned = static_cast<std::uint64_t>(Number);
    W1.Numbers(
        {{Name, Number}, {TJsonKey("n"), Unsigned}, {Name, static_cast<std::int16_t>(Number)}});
    W2.Member(Name, Number)
        .Member(TJsonKey("n"), Unsigned)
        .Member(Name, static_cast<std::int16_t>(Number));
    FuzzCheck(One == Two, "a run of numbers is its members one by one");
  }
  return 0;
}
