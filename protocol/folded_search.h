// Forward search of a byte pattern in a byte buffer, comparing both sides after ASCII
// folding: the bytes a..z count as A..Z, every other byte as itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/text.h"

namespace portico {

// Boyer-Moore with the bad-character and good-suffix rules over folded bytes. Finding
// the first match costs O(n + m) in the worst case, so a body full of near-matches of a
// long boundary stays linear; on ordinary data it skips about m bytes per step.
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
  std::size_t FBadChar[256];
  std::vector<std::size_t> FGoodSuffix;
};

// The folded value of a byte.
constexpr std::uint8_t FoldByte(std::uint8_t B) {
  return (B >= 'a' && B <= 'z') ? static_cast<std::uint8_t>(B - 32) : B;
}

}  // namespace portico
