// Times written as ISO 8601 text: a record's own date-time (the device's clock, no zone)
// and the moment a request was received (UTC).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace portico {

// A date and time by its fields, as a calendar gives them.
struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// "YYYY-MM-DDTHH:MM:SS.mmm" of P. A field outside its width (a year past 9999, a
// negative one: a device's odd date) is written as printf's "%04d", "%02d" or "%03d"
// writes it: wider, or with its sign, never cut.
std::string IsoLogTime(const TDateTimeParts& P);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of Time in UTC, the milliseconds rounded down (towards the
// past, before 1970 too). The system clock's range (the years 1677 to 2262) always
// has four digits of year.
std::string IsoTimeUtc(std::chrono::system_clock::time_point Time);

// The time IsoTimeUtc wrote: exactly "YYYY-MM-DDTHH:MM:SS.mmmZ" of a real date and time
// (no leap second). None for any other text.
std::optional<std::chrono::system_clock::time_point> ParseIsoTimeUtc(std::string_view Text);

}  // namespace portico
