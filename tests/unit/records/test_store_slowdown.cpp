// When the operator hears that answers were slowed, and the seconds said: at most once per
// interval, the held time since the last line, a holding that has just begun only once it
// has lasted a second, and what is left when the store closes.
#include "records/store_slowdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace portico::records {
namespace {

using namespace std::chrono_literals;
using TClock = TStoreSlowdown::TClock;

enum class TEvent { Begin, End, Due, Final };

struct TStep {
  TEvent Event;
  std::chrono::milliseconds At;
  std::optional<std::int64_t> Said = std::nullopt;  // for Due and Final
};

struct TCase {
  const char* Name;
  std::vector<TStep> Steps;
};

TEST(StoreSlowdown, SaysTheHeldSecondsAtMostOncePerInterval) {
  const TCase Cases[] = {
      {"nothing held, nothing said", {{TEvent::Due, 0ms}, {TEvent::Final, 90s}}},
      {"a short holding is said once it ends, rounded up",
       {{TEvent::Begin, 0ms}, {TEvent::Due, 300ms}, {TEvent::End, 300ms}, {TEvent::Due, 400ms, 1}}},
      {"a holding under way is said once it has lasted a second",
       {{TEvent::Begin, 0ms}, {TEvent::Due, 999ms}, {TEvent::Due, 1500ms, 2}}},
      {"then once a minute while it lasts, the time since the last line",
       {{TEvent::Begin, 0ms},
        {TEvent::Due, 1s, 1},
        {TEvent::Due, 30s},
        {TEvent::Due, 61s, 60},
        {TEvent::End, 70s},
        {TEvent::Due, 71s},
        {TEvent::Due, 121s, 9}}},
      {"holdings within a minute of the last line add up",
       {{TEvent::Begin, 0ms},
        {TEvent::End, 2s},
        {TEvent::Due, 2s, 2},
        {TEvent::Begin, 10s},
        {TEvent::End, 13s},
        {TEvent::Begin, 20s},
        {TEvent::End, 24s},
        {TEvent::Due, 30s},
        {TEvent::Due, 62s, 7},
        {TEvent::Due, 200s}}},
      {"a second Begin does not restart the count",
       {{TEvent::Begin, 0ms}, {TEvent::Begin, 5s}, {TEvent::End, 8s}, {TEvent::Due, 8s, 8}}},
      {"what is left is said when the store closes, within the minute too",
       {{TEvent::Begin, 0ms},
        {TEvent::Due, 2s, 2},
        {TEvent::End, 5s},
        {TEvent::Final, 6s, 3},
        {TEvent::Final, 7s}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TStoreSlowdown Slowdown(60s);
    const TClock::time_point Start{};
    for (const TStep& Step : C.Steps) {
      const TClock::time_point Now = Start + Step.At;
      SCOPED_TRACE(Step.At.count());
      switch (Step.Event) {
        case TEvent::Begin:
          Slowdown.Begin(Now);
          break;
        case TEvent::End:
          Slowdown.End(Now);
          break;
        case TEvent::Due:
          EXPECT_EQ(Slowdown.Due(Now), Step.Said);
          break;
        case TEvent::Final:
          EXPECT_EQ(Slowdown.Due(Now, /*Final=*/true), Step.Said);
          break;
      }
    }
  }
}

}  // namespace
}  // namespace portico::records
