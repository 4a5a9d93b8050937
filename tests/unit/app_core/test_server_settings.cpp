/*
 * Checks how settings given as text become numbers, and how a settings snapshot behaves when it is
 * replaced. The two converters report failure differently: ConvertResponseDelay returns the
 * message in Error beside a zero delay, while ConvertPortText throws std::invalid_argument. Both
 * read signed 32-bit decimal text, but ConvertPortText trims it first and ConvertResponseDelay
 * does not.
 */
#include "app/core/server_settings.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace portico::app {
namespace {

using std::chrono::seconds;

// A number that converts is then brought into range without an error: below 0 becomes 0, and above
// 4294967 becomes 4294967, as for 4294968.
TEST(ResponseDelay, ConvertsDecimalWholeSeconds) {
  const struct {
    const char* name;
    Text text;
    seconds delay;
  } cases[] = {
      {"one", u"1", seconds(1)},
      {"zero", u"0", seconds(0)},
      {"leading zeros and plus", u"+007", seconds(7)},
      {"negative is no delay", u"-5", seconds(0)},
      {"32-bit minimum is no delay", u"-2147483648", seconds(0)},
      {"the longest delay", u"4294967", seconds(4294967)},
      {"beyond the longest delay is the longest", u"4294968", seconds(4294967)},
      {"32-bit maximum is the longest", u"2147483647", seconds(4294967)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TResponseDelay D = ConvertResponseDelay(c.text);
    EXPECT_EQ(D.Error, "");
    EXPECT_EQ(D.Delay, c.delay);
  }
}

// Size counts here as well: 2147483647 converts and is capped, but 2147483648 does not fit a
// signed 32-bit integer and is refused like letters.
TEST(ResponseDelay, TextThatIsNotADecimalIntegerGivesTheConversionMessage) {
  const struct {
    const char* name;
    Text text;
    const char* error;
  } cases[] = {
      {"empty", u"", "'' is not a valid integer value for Integer type"},
      {"letters", u"abc", "'abc' is not a valid integer value for Integer type"},
      {"blank before", u" 1", "' 1' is not a valid integer value for Integer type"},
      {"fraction", u"1.5", "'1.5' is not a valid integer value for Integer type"},
      {"sign alone", u"-", "'-' is not a valid integer value for Integer type"},
      {"hex", u"0x10", "'0x10' is not a valid integer value for Integer type"},
      {"beyond 32 bits", u"2147483648",
       "'2147483648' is not a valid integer value for Integer type"},
      {"below 32 bits", u"-2147483649",
       "'-2147483649' is not a valid integer value for Integer type"},
      {"non-ASCII in UTF-8", u"\u00e7", "'\xc3\xa7' is not a valid integer value for Integer type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TResponseDelay D = ConvertResponseDelay(c.text);
    EXPECT_EQ(D.Error, c.error);
    EXPECT_EQ(D.Delay.count(), 0);
  }
}

TEST(PortText, ConvertsTrimmedDecimalPortsAndRejectsTheRest) {
  // Two rows would pass as port 80 if high bits were cut off: 4294967376 is 2^32 + 80 and 65616 is
  // 65536 + 80. The first fails as an integer, the second as a port.
  const struct {
    const char* name;
    Text text;
    int port;             // when message is null
    const char* message;  // the failure's message
  } cases[] = {
      {"plain", u"80", 80, nullptr},
      {"control characters and blanks around", u"\t 8080 \r\n", 8080, nullptr},
      {"highest", u"65535", 65535, nullptr},
      {"leading zeros", u"00081", 81, nullptr},
      {"empty", u"", 0, "'' is not a valid integer value for Integer type"},
      {"blanks only", u"   ", 0, "'' is not a valid integer value for Integer type"},
      {"blank inside", u"8 0", 0, "'8 0' is not a valid integer value for Integer type"},
      {"beyond 32 bits", u"4294967376", 0,
       "'4294967376' is not a valid integer value for Integer type"},
      {"zero", u"0", 0, "0 is not a port number (1 to 65535)"},
      {"beyond 16 bits, not cut to 80", u"65616", 0, "65616 is not a port number (1 to 65535)"},
      {"negative", u"-1", 0, "-1 is not a port number (1 to 65535)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message == nullptr) {
      EXPECT_EQ(ConvertPortText(c.text), c.port);
      continue;
    }
    try {
      ConvertPortText(c.text);
      // Without this, a conversion that throws nothing would let the row pass.
      ADD_FAILURE() << "no failure";
    } catch (const std::invalid_argument& E) {
      EXPECT_STREQ(E.what(), c.message);
    }
  }
}

TEST(SettingsSnapshot, ACopyTakenBeforeAChangeKeepsTheOldSettings) {
  TServerSettings Initial;
  Initial.Request.Password = u"old";
  TSettingsSnapshot Snapshot(Initial);
  // Before shares the settings held at this moment; Set must put another object in place rather
  // than change this one, or the two checks on Before would fail.
  const auto Before = Snapshot.Get();
  TServerSettings Changed = Initial;
  Changed.Request.Password = u"new";
  Changed.Response_Delay = true;
  Snapshot.Set(Changed);
  EXPECT_EQ(Before->Request.Password, u"old");
  EXPECT_FALSE(Before->Response_Delay);
  EXPECT_EQ(Snapshot.Get()->Request.Password, u"new");
  EXPECT_TRUE(Snapshot.Get()->Response_Delay);
}

}  // namespace
}  // namespace portico::app
