// How long those who add records have been held because the store's writer is behind, and
// when the operator is to hear of it: at most once per interval, a line with the seconds
// held since the last line. For one thread at a time (the store keeps it under its lock);
// the time is given by the caller, so that a test can pass it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace portico::records {

class TStoreSlowdown {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TStoreSlowdown(TClock::duration Interval) : FInterval(Interval) {}

  // Someone is held from Now (nothing changes when someone is held already).
  void Begin(TClock::time_point Now);
  // Nobody is held from Now on.
  void End(TClock::time_point Now);
  bool Holding() const { return FSince.has_value(); }

  // The whole seconds (rounded up) to say at Now, if a line is due, counted as said: time
  // held since the last line, once no line was said within the interval, and once the
  // holding has ended or lasted a second. Final: the store closes; what is left is due.
  std::optional<std::int64_t> Due(TClock::time_point Now, bool Final = false);

 private:
  const TClock::duration FInterval;
  std::optional<TClock::time_point> FSince;      // held now: since then (or the last line)
  TClock::duration FUnsaid{};                    // held and ended, not yet said
  std::optional<TClock::time_point> FLast_Said;  // the last line
};

}  // namespace portico::records
