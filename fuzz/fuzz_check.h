// What the fuzz targets share: a check of a property that stops the run loudly (libFuzzer
// keeps the input that made it fail, the replay program names the file), and the text
// forms the targets feed to the protocol's conversions.
#pragma once

#include "text/text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace portico::fuzz {

// Aborts with What on standard error when Holds is false. Not an assert: it stays on in
// every build type, since a fuzz target exists to check it.
inline void FuzzCheck(bool Holds, const char* What) {
  if (Holds) return;
  std::fprintf(stderr, "fuzz property violated: %s\n", What);
  std::abort();
}

// Each byte as the character of that code: what a device's 8-bit text looks like.
inline Text BytesAsText(const std::uint8_t* Data, std::size_t Size) {
  return PlainBytesToText(Data, Size);
}

// Pairs of bytes (low first) as 16-bit characters, so that any character, surrogates
// included, can reach a conversion; an odd last byte is dropped.
inline Text BytesAsWideText(const std::uint8_t* Data, std::size_t Size) {
  Text T;
  T.reserve(Size / 2);
  for (std::size_t i = 0; i + 1 < Size; i += 2)
    T.push_back(static_cast<char16_t>(Data[i] | (Data[i + 1] << 8)));
  return T;
}

}  // namespace portico::fuzz
