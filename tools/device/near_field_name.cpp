#include "tools/device/near_field_name.h"

#include "protocol/vocabulary.h"
#include "text/edit_distance.h"

#include <algorithm>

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
    const std::size_t Distance = EditDistance<char16_t>(Compact, Compacted(Entry.Long_Name));
    if (Distance < Nearest_Distance) {
      Nearest = Entry.Long_Name;
      Nearest_Distance = Distance;
    }
  }
  return Nearest;
}

}  // namespace portico::tools
