// How far apart two names are, as typing mistakes go: the optimal string alignment
// distance. Shared by the device tool's near field names and the programs' near options.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace portico {

// Insertions, deletions, substitutions and swaps of two neighbouring characters each cost
// 1. Compares code units as they are: fold letter case before calling when it must not
// count.
template <class TChar>
std::size_t EditDistance(std::basic_string_view<TChar> A, std::basic_string_view<TChar> B) {
  const std::size_t Width = B.size() + 1;
  std::vector<std::size_t> D((A.size() + 1) * Width);
  const auto At = [&](std::size_t I, std::size_t J) -> std::size_t& { return D[I * Width + J]; };
  for (std::size_t I = 0; I <= A.size(); ++I) At(I, 0) = I;
  for (std::size_t J = 0; J <= B.size(); ++J) At(0, J) = J;
  for (std::size_t I = 1; I <= A.size(); ++I) {
    for (std::size_t J = 1; J <= B.size(); ++J) {
      const std::size_t Substitution = A[I - 1] == B[J - 1] ? 0 : 1;
      At(I, J) = std::min({At(I - 1, J) + 1, At(I, J - 1) + 1, At(I - 1, J - 1) + Substitution});
      if (I > 1 && J > 1 && A[I - 1] == B[J - 2] && A[I - 2] == B[J - 1])
        At(I, J) = std::min(At(I, J), At(I - 2, J - 2) + 1);
    }
  }
  return At(A.size(), B.size());
}

}  // namespace portico
