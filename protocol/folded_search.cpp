/*
 * Finds a byte pattern regardless of ASCII letter case. The constructor folds the pattern and
 * works out two shift tables from it; Find then compares each window from its last byte backwards
 * and moves on by the larger shift the tables allow. Find changes no member, so one searcher can
 * serve many buffers.
 */
#include "protocol/folded_search.h"

#include <algorithm>
#include <cstring>

namespace portico {

TFoldedSearcher::TFoldedSearcher(const std::uint8_t* Pattern, std::size_t Length)
    : FPattern(Length), FGoodSuffix(Length) {
  for (std::size_t i = 0; i < Length; ++i) FPattern[i] = FoldByte(Pattern[i]);
  const std::size_t M = Length;

  std::fill(std::begin(FBadChar), std::end(FBadChar), M);
  // The last pattern byte is left out, so no shift is ever 0. For ABAB, A gives 1, B gives 2 and
  // any other byte 4.
  for (std::size_t i = 0; i + 1 < M; ++i) FBadChar[FPattern[i]] = M - 1 - i;
  if (M == 0) return;

  // Suffix[i]: length of the longest common suffix of the pattern and its prefix
  // ending at i (signed indices follow the classic formulation).
  const auto Mi = static_cast<std::ptrdiff_t>(M);
  std::vector<std::ptrdiff_t> Suffix(M);
  Suffix[M - 1] = Mi;
  std::ptrdiff_t F = 0;
  std::ptrdiff_t G = Mi - 1;
  for (std::ptrdiff_t i = Mi - 2; i >= 0; --i) {
    // Inside a stretch that already matched, an earlier result can be reused, which keeps this
    // pass linear.
    if (i > G && Suffix[static_cast<std::size_t>(i + Mi - 1 - F)] < i - G) {
      Suffix[static_cast<std::size_t>(i)] = Suffix[static_cast<std::size_t>(i + Mi - 1 - F)];
    } else {
      if (i < G) G = i;
      F = i;
      while (G >= 0 &&
             FPattern[static_cast<std::size_t>(G)] == FPattern[static_cast<std::size_t>(G + Mi - 1 - F)])
        --G;
      Suffix[static_cast<std::size_t>(i)] = F - G;
    }
  }

  std::fill(FGoodSuffix.begin(), FGoodSuffix.end(), M);
  std::size_t J = 0;
  // When a prefix of the pattern is also its suffix, the window may move to line the two up. For
  // ABAB the prefix AB sets entries 0 and 1 to 2.
  for (std::ptrdiff_t i = Mi - 1; i >= 0; --i) {
    if (Suffix[static_cast<std::size_t>(i)] == i + 1) {
      for (; J < M - 1 - static_cast<std::size_t>(i); ++J)
        if (FGoodSuffix[J] == M) FGoodSuffix[J] = M - 1 - static_cast<std::size_t>(i);
    }
  }
  // Rising i makes the rightmost recurrence, and so the smallest shift, win. ABAB ends with the
  // table 2, 2, 4, 1.
  for (std::size_t i = 0; i + 2 <= M; ++i)
    FGoodSuffix[M - 1 - static_cast<std::size_t>(Suffix[i])] = M - 1 - i;
}

std::size_t TFoldedSearcher::Find(const std::uint8_t* Buffer, std::size_t Size,
                                  std::size_t From) const {
  const std::size_t M = FPattern.size();
  // Testing From first keeps Size - From from wrapping around.
  if (M == 0 || From > Size || Size - From < M) return NotFound;
  const std::uint8_t* Pattern = FPattern.data();
  const std::uint8_t Last = Pattern[M - 1];
  if (M == 1) {
    // A single byte: memchr for it, and before it for its small letter if it is a capital.
    auto Position = [Buffer](const void* Hit) {
      return static_cast<std::size_t>(static_cast<const std::uint8_t*>(Hit) - Buffer);
    };
    const void* Hit = std::memchr(Buffer + From, Last, Size - From);
    const std::size_t At = Hit != nullptr ? Position(Hit) : Size;
    if (Last >= 'A' && Last <= 'Z') {
      // Only the bytes before the capital's hit are searched, so whichever letter comes first
      // wins.
      if (const void* Small = std::memchr(Buffer + From, Last + 32, At - From)) return Position(Small);
    }
    return Hit != nullptr ? At : NotFound;
  }
  std::size_t J = From;
  const std::size_t End = Size - M;
  while (J <= End) {
    // Fast skip while the window's last byte cannot end a match.
    std::uint8_t Tail = FoldByte(Buffer[J + M - 1]);
    while (Tail != Last) {
      J += FBadChar[Tail];
      if (J > End) return NotFound;
      Tail = FoldByte(Buffer[J + M - 1]);
    }
    std::size_t i = M - 1;
    while (i > 0 && Pattern[i - 1] == FoldByte(Buffer[J + i - 1])) --i;
    if (i == 0) return J;
    // Mismatch at pattern position i - 1.
    const std::size_t At = i - 1;
    const std::size_t BadShift = FBadChar[FoldByte(Buffer[J + At])];
    // The table counts from the window's end, so the bytes already matched are taken off; a shift
    // that would be zero or backwards becomes 1. For ABAB against CBAB this gives 1, the good
    // suffix gives 2, and the window moves by 2.
    const std::size_t ByBad = BadShift + At + 1 > M ? BadShift + At + 1 - M : 1;
    J += std::max(FGoodSuffix[At], ByBad);
  }
  return NotFound;
}

}  // namespace portico
