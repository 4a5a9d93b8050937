// Fuzz target: the JSON writer's escaper against the JSON library, on any bytes.
//
// Input: the bytes of one string (any bytes: invalid UTF-8, controls, separators and
// direction marks included).
// Properties: AppendJsonEscaped writes exactly what nlohmann's dump (invalid UTF-8
// replaced) followed by EscapeInvisibleInJson writes for the same string; what it appends
// leaves the text before it alone; the writer's Latin-1 reading of the bytes is the
// library's dump of the same characters; both read back with the library as the string
// the library took in.
#include "fuzz/fuzz_check.h"
#include "text/json_writer.h"
#include "text/shown_text.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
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
  return 0;
}
