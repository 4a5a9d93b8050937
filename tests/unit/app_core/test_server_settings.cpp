/*
 * Checks how settings are read from text and shared between threads. The first three tests feed
 * tables of text to two converters: the one for the delay reports bad text in its result and caps
 * large values, the one for ports throws. The last two follow settings through a snapshot, where
 * Set replaces what later Get and Current calls give and leaves settings already taken as they
 * were.
 */
#include "app/core/server_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace portico::app {
namespace {

using std::chrono::seconds;

// Integers within 32 signed bits convert without an error. Negatives become 0 s, and values above
// 4294967 come down to it, so 4294968 and 2147483647 give the same delay.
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

// Bad text is reported in Error, quoted as it was given, with the delay left at 0. 2147483647
// still converts in the test above; one more fails here. A blank in front fails too, unlike in a
// port text, which is trimmed.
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

// The text is trimmed first, and the message quotes what is left: three blanks are reported as ''.
// Two values would turn into 80 if they were cut before the range check: 4294967376 is 2^32 + 80
// and 65616 is 2^16 + 80.
TEST(PortText, ConvertsTrimmedDecimalPortsAndRejectsTheRest) {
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
      // Reached only when nothing was thrown; without it a missing exception would pass unnoticed.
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

// Current keeps a copy per thread, checked against the snapshot's stamp: a change must reach
// every thread at its next read, and no thread may take another snapshot's copy for its own.
TEST(SettingsSnapshot, CurrentSeesEachChangeAndNeverAnotherSnapshotsSettings) {
  const auto With_Password = [](const char16_t* Password) {
    TServerSettings Settings;
    Settings.Request.Password = Password;
    return Settings;
  };
  TSettingsSnapshot First(With_Password(u"first"));
  TSettingsSnapshot Second(With_Password(u"second"));
  // Read in turn on one thread: each read gives its own snapshot's settings.
  for (int Round = 0; Round < 3; ++Round) {
    EXPECT_EQ(First.Current()->Request.Password, u"first");
    EXPECT_EQ(Second.Current()->Request.Password, u"second");
  }
  First.Set(With_Password(u"changed"));
  EXPECT_EQ(First.Current()->Request.Password, u"changed");
  EXPECT_EQ(First.Get()->Request.Password, u"changed");

  // A thread that read the settings before a change sees the change at its next read.
  std::mutex Mutex;
  std::condition_variable Turn;
  int Step = 0;
  std::u16string Seen[2];
  std::thread Reader([&] {
    // Read before Step becomes 1, so this thread has already used the old settings when the change
    // is made.
    Seen[0] = Second.Current()->Request.Password;
    std::unique_lock Lock(Mutex);
    Step = 1;
    Turn.notify_all();
    // Waiting lets go of the mutex, so the main thread can make the change; the ten seconds keep a
    // lost step from hanging the run.
    Turn.wait_for(Lock, std::chrono::seconds(10), [&] { return Step == 2; });
    Seen[1] = Second.Current()->Request.Password;
  });
  {
    std::unique_lock Lock(Mutex);
    Turn.wait_for(Lock, std::chrono::seconds(10), [&] { return Step == 1; });
    // Set comes before Step 2 under the same mutex, so the reader's second read follows the
    // change.
    Second.Set(With_Password(u"later"));
    Step = 2;
    Turn.notify_all();
  }
  Reader.join();
  EXPECT_EQ(Seen[0], u"second");
  EXPECT_EQ(Seen[1], u"later");

  // A snapshot made where an ended one lived (the same address, perhaps) is read afresh.
  for (const char16_t* Password : {u"one", u"two", u"three"}) {
    // Destroyed at the end of each round, so the next snapshot can land in the same storage. A
    // per-thread copy known by address alone would then give "one" in the round of "two".
    std::optional<TSettingsSnapshot> Short_Lived;
    Short_Lived.emplace(With_Password(Password));
    EXPECT_EQ(Short_Lived->Current()->Request.Password, Password);
  }
}

}  // namespace
}  // namespace portico::app
