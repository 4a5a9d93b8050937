#include "text/nearest_option.h"

#include "text/edit_distance.h"

#include <cstddef>

namespace portico {
namespace {

// The name as compared: without its leading dashes and a value after "=", ASCII letters in
// lower case (locale-free: a Turkish locale must not turn "I" into a dotless "ı").
std::string Bare(std::string_view Option) {
  Option = Option.substr(0, Option.find('='));
  while (!Option.empty() && Option.front() == '-') Option.remove_prefix(1);
  std::string Out(Option);
  for (char& C : Out)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Out;
}

}  // namespace

std::optional<std::string> NearestOption(std::string_view Typed,
                                         const std::vector<std::string>& Known) {
  const std::string Name = Bare(Typed);
  if (Name.empty()) return std::nullopt;
  // One edit brings short words near each other by chance; two are a slip in a long name.
  const std::size_t Most = Name.size() <= 5 ? 1 : 2;
  std::optional<std::string> Nearest;
  std::size_t Nearest_Distance = Most + 1;
  std::optional<std::string> Started;
  std::size_t Starts = 0;
  for (const std::string& Option : Known) {
    const std::string Candidate = Bare(Option);
    if (Candidate.empty()) continue;
    const std::size_t Distance = EditDistance<char>(Name, Candidate);
    if (Distance < Nearest_Distance) {
      Nearest = Option;
      Nearest_Distance = Distance;
    }
    if (Name.size() >= 3 && Candidate.starts_with(Name)) {
      ++Starts;
      Started = Option;
    }
  }
  if (Nearest) return Nearest;
  if (Starts == 1) return Started;
  return std::nullopt;
}

}  // namespace portico
