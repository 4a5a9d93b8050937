#include "devices/device_observation.h"
#include "protocol/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace portico::devices {
namespace {

using namespace std::chrono;

// The roster reads a Log_Time on its own thread, straight from the days: it must be the
// time the record's parts (the log's reading) say.
TEST(DeviceObservation, ALogTimeReadsAsTheRecordsParts) {
  const double cases[] = {
      0,                  // 1899-12-30 00:00
      46391.425833,       // 2027-01-04 10:13:12.0
      46391.4251,         // a millisecond rounded
      46391.99999999999,  // rounded up to the next day's midnight
      -1.25,              // 1899-12-29 06:00: before the epoch the time still counts forward
      -0.75,              // 1899-12-30 18:00 (day 0, counted back)
      -693593,            // 0001-01-01
      -693593.5,          // its noon
      2958465.999,        // 9999-12-31 23:58:33.6
      // Halves of a millisecond and their neighbours: rounded as the parts round them.
      0.5 / 86400000,
      1.5 / 86400000,
      46391 + 2.5 / 86400000,
      -0.5 / 86400000,
      std::nextafter(0.5 / 86400000, 0.0),
      std::nextafter(46391 + 0.5 / 86400000, 0.0),
  };
  for (const double Value : cases) {
    SCOPED_TRACE(std::to_string(Value));
    const TDateTimeParts P = DecodeDateTime(Value);
    const local_days Day{year(P.Year) / month(static_cast<unsigned>(P.Month)) /
                         day(static_cast<unsigned>(P.Day))};
    EXPECT_EQ(LocalTimeOf(Value), Day + hours(P.Hour) + minutes(P.Minute) + seconds(P.Second) +
                                      milliseconds(P.Millisecond));
  }
}

TEST(DeviceObservation, ALogTimeOutsideTheYearsNamesNoTime) {
  const double cases[] = {
      -693594,  // 0000-12-31
      2958466,  // 10000-01-01
      -700000,
      3000000,
      1e300,
      -1e300,
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
  };
  for (const double Value : cases) {
    SCOPED_TRACE(std::to_string(Value));
    EXPECT_EQ(LocalTimeOf(Value), std::nullopt);
  }
}

TEST(DeviceObservation, InlineTextKeepsWholeCharactersOnly) {
  TInlineText<4> Kept;
  Kept = "abc\xC4\xB1";  // the last character would end past the fourth byte
  EXPECT_EQ(Kept, "abc");
  Kept = "\xC4\xB1\xC4\xB1x";
  EXPECT_EQ(Kept, "\xC4\xB1\xC4\xB1");
  Kept = "";
  EXPECT_TRUE(Kept.empty()) << "a shorter text replaces the longer one whole";
}

}  // namespace
}  // namespace portico::devices
