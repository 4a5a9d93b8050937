// One device's figures, brought up to date request by request, and the state they put it
// in at a given time: the roster's arithmetic, apart from its threads.
#pragma once

#include "devices/device_observation.h"
#include "devices/device_view.h"

#include <chrono>
#include <optional>
#include <vector>

namespace portico::devices {

// How long a device may stay silent before an interval is known: late after Late_After,
// offline after Offline_After. Once one is, twice and three times the interval.
struct TStateLimits {
  std::chrono::milliseconds Late_After{60000};
  std::chrono::milliseconds Offline_After{180000};
};

// Adds Seen to View's figures (View.Key is the caller's); a View with no request yet
// (Requests empty) takes its first and peer times from Seen. Utc_Offset is how far the
// server's local time was ahead of UTC when Seen was received. Leaves State alone.
// A request received before View's last one (handled longer than a later one) counts, and
// moves no time back.
void AddObservation(TDeviceView& View, const TDeviceObservation& Seen,
                    std::chrono::seconds Utc_Offset);

// The state View's device is in at Now, from how long nothing has come: never Forgotten.
// A heartbeat interval below a second counts as one.
TDeviceState StateAt(const TDeviceView& View, std::chrono::system_clock::time_point Now,
                     const TStateLimits& Limits);

// The median of Values (the mean of the two middle ones for an even count); none for none.
std::optional<double> Median(std::vector<double> Values);

// Seconds from From to To, as a double.
double SecondsBetween(std::chrono::system_clock::time_point From,
                      std::chrono::system_clock::time_point To);

}  // namespace portico::devices
