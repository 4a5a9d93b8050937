// Fuzz target: the multipart reader on arbitrary bodies; the boundary is whatever the
// body's first line holds.
//
// Input: one byte of mode, then the body.
//   bit 0: part values are asked for deciphered (Decrypto on every value);
//   bit 1: the same body is read a second time into the same reader, so that the parts
//          of the first reading must survive the second.
// Properties: every part the reader reports lies inside the body, the parts follow one
// another in the body's order without overlapping, and each part's name is found by its
// own lookup.
#include "fuzz/fuzz_check.h"
#include "protocol/multipart_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace portico;
using portico::fuzz::FuzzCheck;

constexpr std::uint64_t Key = 0x1234'5678'9ABC'DEF0ULL;

void CheckPartsInsideBody(const TIHTTPFormData& Reader, std::size_t First,
                          std::span<const std::uint8_t> Body) {
  const auto* Searched_From = Body.data();
  const auto* Previous_End = static_cast<const std::uint8_t*>(nullptr);
  for (std::size_t i = First; i < Reader.Params.size(); ++i) {
    const auto& Value = Reader.Params[i].Value;
    FuzzCheck(Value.size() <= Body.size(), "a part is no longer than the body");
    // Where the value's bytes first occur from the end of the previous one: they must
    // occur, since the reader only hands out pieces of the body.
    const auto* Found =
        std::search(Searched_From, Body.data() + Body.size(), Value.begin(), Value.end());
    FuzzCheck(Value.empty() || Found != Body.data() + Body.size(),
              "a part's value is a piece of the body, after the part before it");
    if (!Value.empty()) Searched_From = Found + Value.size();
    // The reader's own copy of the body: values advance through it without overlapping.
    if (Previous_End != nullptr)
      FuzzCheck(Value.data() >= Previous_End, "parts do not overlap and keep the body's order");
    Previous_End = Value.data() + Value.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const std::uint8_t Mode = Data[0];
  const std::span<const std::uint8_t> Body(Data + 1, Size - 1);
  const bool Decipher = (Mode & 1) != 0;

  TIHTTPFormData Reader(Key);
  const bool Any = Reader.Get_Post_Params(Bytes(Body.begin(), Body.end()));
  FuzzCheck(Any == !Reader.Params.empty(), "Get_Post_Params reports whether it read a part");
  CheckPartsInsideBody(Reader, 0, Body);

  const std::size_t First_Count = Reader.Params.size();
  if ((Mode & 2) != 0) {
    Reader.Get_Post_Params(Bytes(Body.begin(), Body.end()));
    FuzzCheck(Reader.Params.size() == 2 * First_Count, "a body read twice gives its parts twice");
    CheckPartsInsideBody(Reader, First_Count, Body);
  }

  for (const auto& Param : Reader.Params) {
    FuzzCheck(Reader.Exists_Param(Param.Name), "every part is found under its own name");
    const Bytes Value = Reader.Get_Values(Param.Name, Decipher);
    if (!Decipher) FuzzCheck(Value.size() <= Body.size(), "a value is no longer than the body");
    Reader.Get_Str_Value(Param.Name, Decipher);
  }
  return 0;
}
