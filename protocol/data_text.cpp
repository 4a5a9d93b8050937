/*
 * Turns text into raw bytes, where the requested count may cut the text short or pad it with zeros
 * up to a limit.
 */
#include "protocol/data_text.h"

#include <algorithm>

namespace portico {

Bytes DataFromText(TextView S, std::int32_t Data_Count) {
  if (Data_Count <= 0) return {};
  // A text of 3 characters with a count of 2,000,000 gives 1,048,576 bytes.
  const std::size_t Limit = std::max(S.size(), MaxDataPaddingBytes);
  const std::size_t Size = std::min(static_cast<std::size_t>(Data_Count), Limit);
  Bytes Result(Size, 0);
  const std::size_t FromText = std::min(Size, S.size());
  for (std::size_t k = 0; k < FromText; ++k) Result[k] = static_cast<std::uint8_t>(S[k] & 0xFF);
  return Result;
}

}  // namespace portico
