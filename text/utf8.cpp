/*
 * Checks, counts, converts and cuts UTF-8 held in byte strings. IsUtf8 and Utf8CharacterCount
 * advance by Utf8SequenceAt's Length, which is at least 1, so both loops end on broken input too.
 */
#include "text/utf8.h"

#include "text/text.h"

#include <algorithm>

namespace portico {

bool IsUtf8(std::string_view Data) {
  for (std::size_t At = 0; At < Data.size();) {
    const TUtf8Sequence Sequence = Utf8SequenceAt(Data, At);
    if (!Sequence.Valid) return false;
    At += Sequence.Length;
  }
  return true;
}

std::size_t Utf8CharacterCount(std::string_view Data) {
  std::size_t Count = 0;
  for (std::size_t At = 0; At < Data.size(); At += Utf8SequenceAt(Data, At).Length) ++Count;
  return Count;
}

std::string Latin1ToUtf8(std::string_view Data) {
  const auto High = [](char C) { return (static_cast<unsigned char>(C) & 0x80u) != 0; };
  std::string Out;
  // The exact size of the result, as each byte from 80 up becomes two: E9 gives C3 A9.
  Out.reserve(Data.size() +
              static_cast<std::size_t>(std::count_if(Data.begin(), Data.end(), High)));
  for (const char C : Data) {
    const auto B = static_cast<unsigned char>(C);
    if (B < 0x80) {
      Out += C;
    } else {
      Out += static_cast<char>(0xC0u | (B >> 6));
      Out += static_cast<char>(0x80u | (B & 0x3Fu));
    }
  }
  return Out;
}

std::string_view CutUtf8(std::string_view Utf8, std::size_t Max) {
  if (Utf8.size() <= Max) return Utf8;
  // Utf8[Max] exists, since the size is above Max. "aé" (61 C3 A9) cut to 2 steps back from A9 to
  // C3 and leaves "a".
  std::size_t End = Max;
  while (End > 0 && (static_cast<unsigned char>(Utf8[End]) & 0xC0u) == 0x80u) --End;
  return Utf8.substr(0, End);
}

}  // namespace portico
