// The Log_Time a device sends for a time on its clock: the tests' way to an observation
// whose clock is a given local time.
#pragma once

#include "devices/device_observation.h"

#include <chrono>

namespace portico::devices {

// Days since 1899-12-30 (the record's reading); exact to the millisecond, as the device's
// text is.
inline TDateTime LogTimeOf(TLocalTime Time) {
  using namespace std::chrono;
  const local_days Epoch{year(1899) / December / 30};
  return duration<double, days::period>(Time - Epoch).count();
}

}  // namespace portico::devices
