#include "text/folded_search.h"

#include <algorithm>
#include <cstring>

namespace portico {
namespace {

// The maximal suffix of Pattern under the byte order (Reverse: the opposite order), as
// the two-way algorithm's critical factorisation needs it: gives the position just
// before that suffix (size_t(-1) for the whole pattern) and sets Period to its period.
std::size_t MaximalSuffix(const std::vector<std::uint8_t>& Pattern, bool Reverse,
                          std::size_t& Period) {
  // Unsigned arithmetic wraps on purpose: Before starts at -1.
  const std::size_t M = Pattern.size();
  std::size_t Before = static_cast<std::size_t>(-1);
  std::size_t Candidate = 0;
  std::size_t K = 1;
  Period = 1;
  while (Candidate + K < M) {
    const std::uint8_t A = Pattern[Before + K];
    const std::uint8_t B = Pattern[Candidate + K];
    if (A == B) {
      if (K == Period) {
        Candidate += Period;
        K = 1;
      } else {
        ++K;
      }
    } else if (Reverse ? A < B : A > B) {
      Candidate += K;
      K = 1;
      Period = Candidate - Before;
    } else {
      Before = Candidate++;
      K = Period = 1;
    }
  }
  return Before;
}

}  // namespace

TFoldedSearcher::TFoldedSearcher(const std::uint8_t* Pattern, std::size_t Length)
    : FPattern(Length) {
  for (std::size_t i = 0; i < Length; ++i) FPattern[i] = FoldByte(Pattern[i]);
  const std::size_t M = Length;

  std::fill(std::begin(FShift), std::end(FShift), M);
  for (std::size_t i = 0; i < M; ++i) FShift[FPattern[i]] = M - 1 - i;
  if (M < 2) return;

  std::size_t Period = 0;
  std::size_t Reverse_Period = 0;
  const std::size_t Forward = MaximalSuffix(FPattern, false, Period);
  const std::size_t Backward = MaximalSuffix(FPattern, true, Reverse_Period);
  // The later of the two suffixes gives the critical factorisation.
  if (Backward + 1 > Forward + 1) {
    FCritical = Backward;
    Period = Reverse_Period;
  } else {
    FCritical = Forward;
  }
  if (std::memcmp(FPattern.data(), FPattern.data() + Period, FCritical + 1) != 0) {
    // Not periodic: after a mismatch in the left half, nothing of the window is reused.
    FPeriod = std::max(FCritical, M - FCritical - 1) + 1;
    FMemory = 0;
  } else {
    FPeriod = Period;
    FMemory = M - Period;
  }
}

std::size_t TFoldedSearcher::Find(const std::uint8_t* Buffer, std::size_t Size,
                                  std::size_t From) const {
  const std::size_t M = FPattern.size();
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
    if (AsciiLower(Last) != Last) {
      if (const void* Small = std::memchr(Buffer + From, AsciiLower(Last), At - From))
        return Position(Small);
    }
    return Hit != nullptr ? At : NotFound;
  }

  std::size_t J = From;   // start of the window
  std::size_t Known = 0;  // bytes at the window's start known to match (periodic patterns)
  while (Size - J >= M) {
    const std::uint8_t* Window = Buffer + J;
    // A window whose last byte cannot end a match moves on at once.
    const std::size_t Shift = FShift[FoldByte(Window[M - 1])];
    if (Shift != 0) {
      J += std::max(Shift, Known);
      Known = 0;
      continue;
    }
    // Right half, left to right.
    std::size_t K = std::max(FCritical + 1, Known);
    while (K < M && Pattern[K] == FoldByte(Window[K])) ++K;
    if (K < M) {
      J += K - FCritical;
      Known = 0;
      continue;
    }
    // Left half, right to left.
    K = FCritical + 1;
    while (K > Known && Pattern[K - 1] == FoldByte(Window[K - 1])) --K;
    if (K <= Known) return J;
    J += FPeriod;
    Known = FMemory;
  }
  return NotFound;
}

}  // namespace portico
