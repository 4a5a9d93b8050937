#include "tools/device/near_field_name.h"

#include "protocol/vocabulary.h"

#include <algorithm>
#include <vector>

namespace portico::tools {
namespace {

// Name as it is compared: underscores left out, ASCII letters in lower case. Other
// characters stay as they are, so a non-ASCII name is compared unit by unit.
Text Compacted(TextView Name) {
  Text Out;
  for (const char16_t C : Name)
    if (C != u'_') Out += AsciiLower(C);
  return Out;
}

// The optimal string alignment distance: insertions, deletions, substitutions and swaps of
// two neighbouring letters each cost 1, the typing mistakes a near name comes from.
std::size_t EditDistance(TextView A, TextView B) {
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

bool IsShortName(TextView Name) {
  return std::find(ShortParamNames.begin(), ShortParamNames.end(), Name) != ShortParamNames.end();
}

}  // namespace

std::optional<TextView> NearFieldName(TextView Name) {
  if (LongNameIndex(Name) >= 0 || IsShortName(Name)) return std::nullopt;
  const Text Compact = Compacted(Name);
  // Two edits would bring ordinary short words ("meta", "day") within reach of "Data";
  // a longer name is rarely two edits from a field by chance.
  const std::size_t Most = Compact.size() < 6 ? 1 : 2;
  std::optional<TextView> Nearest;
  std::size_t Nearest_Distance = Most + 1;
  for (const TParamName& Entry : ParamNames) {
    const std::size_t Distance = EditDistance(Compact, Compacted(Entry.Long_Name));
    if (Distance < Nearest_Distance) {
      Nearest = Entry.Long_Name;
      Nearest_Distance = Distance;
    }
  }
  return Nearest;
}

}  // namespace portico::tools
