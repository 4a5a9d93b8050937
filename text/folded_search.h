// Forward search of a byte pattern in a byte buffer, comparing both sides after ASCII
// folding: the bytes a..z count as A..Z, every other byte as itself.
#pragma once

#include "text/text.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace portico {

// The two-way algorithm (Crochemore and Perrin) over folded bytes, with a shift table on
// the window's last byte. Finding the first match costs O(n + m) in the worst case, so a
// body full of near-matches of a long boundary stays linear; on ordinary data it skips
// about m bytes per step. Besides the folded pattern it keeps a fixed 2 KiB, so a
// boundary of many megabytes costs about its own size.
class TFoldedSearcher {
 public:
  explicit TFoldedSearcher(const std::uint8_t* Pattern, std::size_t Length);
  explicit TFoldedSearcher(const Bytes& Pattern)
      : TFoldedSearcher(Pattern.data(), Pattern.size()) {}

  static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

  // Start of the first match that begins at or after From and ends within the buffer;
  // NotFound when there is none or the pattern is empty.
  std::size_t Find(const std::uint8_t* Buffer, std::size_t Size, std::size_t From) const;
  std::size_t Find(const Bytes& Buffer, std::size_t From) const {
    return Find(Buffer.data(), Buffer.size(), From);
  }

  std::size_t Length() const { return FPattern.size(); }

 private:
  std::vector<std::uint8_t> FPattern;  // folded
  // How far a window may move when its last byte is this folded byte: the distance from
  // the byte's last place in the pattern to its end (0 for the pattern's own last byte);
  // the length when the byte does not occur.
  std::size_t FShift[256];
  std::size_t FCritical = 0;  // last position of the left half of the critical factorisation
  std::size_t FPeriod = 0;    // shift after a full mismatch-free right half
  std::size_t FMemory = 0;    // of a periodic pattern, how much of a window is known to match
};

// The folded value of a byte.
constexpr std::uint8_t FoldByte(std::uint8_t B) { return AsciiUpper(B); }

}  // namespace portico
