#include "records/store_slowdown.h"

namespace portico::records {

void TStoreSlowdown::Begin(TClock::time_point Now) {
  if (!FSince) FSince = Now;
}

void TStoreSlowdown::End(TClock::time_point Now) {
  if (!FSince) return;
  FUnsaid += Now - *FSince;
  FSince.reset();
}

std::optional<std::int64_t> TStoreSlowdown::Due(TClock::time_point Now, bool Final) {
  const TClock::duration Held = FUnsaid + (FSince ? Now - *FSince : TClock::duration{});
  if (Held <= TClock::duration{}) return std::nullopt;
  if (!Final) {
    if (FLast_Said && Now - *FLast_Said < FInterval) return std::nullopt;
    // A holding that has only begun is said once it has lasted long enough to be news.
    if (FSince && Held < std::chrono::seconds(1)) return std::nullopt;
  }
  FUnsaid = {};
  if (FSince) FSince = Now;
  FLast_Said = Now;
  const auto Seconds = std::chrono::ceil<std::chrono::seconds>(Held).count();
  return Seconds;
}

}  // namespace portico::records
