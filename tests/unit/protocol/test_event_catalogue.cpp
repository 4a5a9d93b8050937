/*
 * Holds a reference table of log events and compares the library's catalogue with it. The table
 * gives each event's Turkish description, its length and whether it counts as a successful
 * passage; the tests walk it to check the enum values, the texts and the flags. Values beyond the
 * table must give an empty text and no success, so a number without a known event stays harmless
 * to the caller.
 */
#include "protocol/event_catalogue.h"
#include "protocol/portico.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace portico {
namespace {

// Every event with its description (Turkish letters as escapes, so the check does not
// depend on how this file is encoded), the length in characters and the success flag.
struct TEventRow {
  // Must equal the row's index in the table, so a new event goes in at the position of its enum
  // value.
  TLogEvent event;
  // Ends at the terminating NUL; the test builds a view from it without using the length field.
  const char16_t* text;
  std::size_t length;
  // Stated per row because the wording does not give it away: the exit button and the counter
  // sensors count as successes though their texts do not speak of permission, while a restored
  // connection does not count.
  bool success;
};

// Rows stand in enum order, from 0 for pleAccessSuccessful to 50 for plePassedWithPassword.
// Inserting or swapping a row shifts the rows after it and breaks the index check, so a change to
// the enum and a change here belong together. Long texts are split into adjacent literals, which
// the compiler joins without a gap; a space at a split has to be written inside one of the pieces.
constexpr TEventRow Catalogue[] = {
    {pleAccessSuccessful, u"\u0130zin verildi", 12, true},
    {pleUserInside, u"\u0130zin verildi (Giri\u015F yapt\u0131)", 26, true},
    {pleUserOutside, u"\u0130zin verildi (\u00C7\u0131k\u0131\u015F yapt\u0131)", 26, true},
    {pleUnauthorizedAccess, u"\u0130zin verilmedi (Ki\u015Fi tan\u0131ml\u0131 de\u011Fil)", 35,
     false},
    {pleUnauthorizedEntry, u"Giri\u015F engellendi (Ki\u015Fi tan\u0131ml\u0131 de\u011Fil)", 37,
     false},
    {pleUnauthorizedExit,
     u"\u00C7\u0131k\u0131\u015F engellendi (Ki\u015Fi tan\u0131ml\u0131 de\u011Fil)", 37, false},
    {pleOutOfTimeZone, u"\u0130zin verilmedi (Zaman dilimi d\u0131\u015F\u0131nda)", 37, false},
    {pleTimeLimited, u"\u0130zin verilmedi (Zaman k\u0131s\u0131tlamas\u0131)", 34, false},
    {pleCreditDone, u"Kont\u00F6r bitti", 12, false},
    {plePasswordError, u"\u0130zin verilmedi (Hatal\u0131 \u015Fifre giri\u015Fi)", 36, false},
    {pleAntiPassbackEntry, u"\u0130zin verildi (Giri\u015F)", 20, true},
    {pleAntiPassbackExit, u"\u0130zin verildi (\u00C7\u0131k\u0131\u015F)", 20, true},
    {pleTryingExitWithoutEntry,
     u"\u00C7\u0131k\u0131\u015F iste\u011Fi engellendi (Giri\u015F yapmadan \u00E7\u0131kmaya "
     u"\u00E7al\u0131\u015Ft\u0131)",
     56, false},
    {pleTryingEntryWithoutExit,
     u"Giri\u015F iste\u011Fi engellendi (\u00C7\u0131k\u0131\u015F yapmadan girmeye "
     u"\u00E7al\u0131\u015Ft\u0131)",
     56, false},
    {pleForbiddenDoor, u"\u0130zin verilmedi (Kap\u0131 hizmet d\u0131\u015F\u0131)", 33, false},
    {pleDoorOpenRemained, u"Kap\u0131 a\u00E7\u0131k kald\u0131", 15, false},
    {pleUnauthorizedAccessToSubgroup, u"\u0130zin verilmedi (Ana kap\u0131dan ge\u00E7memi\u015F)",
     37, false},
    {pleDoorForciblyOpened, u"Kap\u0131 zorla a\u00E7\u0131ld\u0131", 17, false},
    {pleCapacityIsFull, u"Eri\u015Fim b\u00F6lgesine giri\u015F limiti dolmu\u015F", 36, false},
    {pleDoorSensorActive, u"Kap\u0131 a\u00E7\u0131ld\u0131", 11, false},
    {pleDoorSensorPassive, u"Kap\u0131 kapand\u0131", 12, false},
    {pleDoorExitButton, u"Buton ile ge\u00E7i\u015F", 15, true},
    {pleEmergencyExitButton, u"Acil durum butonuna bas\u0131lm\u0131\u015F", 28, false},
    {pleFireSensor, u"Yang\u0131n sens\u00F6r\u00FC aktif", 20, false},
    {pleAlarmSensor, u"Alarm sens\u00F6r\u00FC aktif", 19, false},
    {pleTamperSensor, u"Pano kapa\u011F\u0131 a\u00E7\u0131ld\u0131", 18, false},
    {pleExtraSensor1, u"Ekstra Sens\u00F6r 1 aktif", 21, false},
    {pleExtraSensor2, u"Ekstra Sens\u00F6r 2 aktif", 21, false},
    {pleGDMNoTransition,
     u"Ge\u00E7i\u015F yapmad\u0131 (Uygun olmayan ge\u00E7i\u015F kontrol\u00FC)", 44, false},
    {pleDisconnect, u"Ba\u011Flant\u0131 koptu", 14, false},
    {pleConnect, u"Yeniden ba\u011Fland\u0131", 16, false},
    {pleSystemStart, u"Cihaz a\u00E7\u0131ld\u0131", 12, false},
    {plePGMLimited, u"\u0130zin verilmedi (Ki\u015Finin grup limiti doldu)", 42, false},
    {pleForbiddenDay, u"\u0130zin verilmedi (Ki\u015Finin bug\u00FCn ge\u00E7i\u015F izni yok)", 45,
     false},
    {pleFinishedAccessToTimePeriod,
     u"\u0130zin verilmedi (Zaman dilimindeki ge\u00E7i\u015F hakk\u0131 bitti)", 52, false},
    {pleFinishedToDailyAccess,
     u"\u0130zin verilmedi (G\u00FCnl\u00FCk ge\u00E7i\u015F hakk\u0131 bitti)", 41, false},
    {pleLifetimeExpired, u"\u0130zin verilmedi (Kap\u0131y\u0131 kullan\u0131m s\u00FCresi bitti)",
     45, false},
    {pleFinishedAccessToLifetime,
     u"\u0130zin verilmedi (Kap\u0131y\u0131 kullan\u0131m s\u00FCresi i\u00E7indeki "
     u"ge\u00E7i\u015F hakk\u0131 bitti)",
     66, false},
    {pleCounterSensor1In,
     u"Kap\u0131n\u0131n 1.sens\u00F6r\u00FCnden giri\u015F sinyali al\u0131nd\u0131", 42, true},
    {pleCounterSensor1Out,
     u"Kap\u0131n\u0131n 1.sens\u00F6r\u00FCnden \u00E7\u0131k\u0131\u015F sinyali "
     u"al\u0131nd\u0131",
     42, true},
    {pleCounterSensor2In,
     u"Kap\u0131n\u0131n 2.sens\u00F6r\u00FCnden giri\u015F sinyali al\u0131nd\u0131", 42, true},
    {pleCounterSensor2Out,
     u"Kap\u0131n\u0131n 2.sens\u00F6r\u00FCnden \u00E7\u0131k\u0131\u015F sinyali "
     u"al\u0131nd\u0131",
     42, true},
    {pleCounterSensorExitIn,
     u"Kap\u0131n\u0131n exit sens\u00F6r\u00FCnden giri\u015F sinyali al\u0131nd\u0131", 45, true},
    {pleCounterSensorExitOut,
     u"Kap\u0131n\u0131n exit sens\u00F6r\u00FCnden \u00E7\u0131k\u0131\u015F sinyali "
     u"al\u0131nd\u0131",
     45, true},
    {pleClosedTheForciblyOpenedDoor,
     u"Kap\u0131 kapat\u0131ld\u0131 (Zorla a\u00E7\u0131lm\u0131\u015Ft\u0131)", 32, false},
    {pleClosedTheOpenRemainedDoor,
     u"Kap\u0131 kapat\u0131ld\u0131 (A\u00E7\u0131k unutulmu\u015Ftu)", 33, false},
    {pleDoorAlarmSensorActive, u"Kap\u0131 alarm sens\u00F6r\u00FC aktif", 24, false},
    {pleDoorAlarmSensorPassive, u"Kap\u0131 alarm sens\u00F6r\u00FC pasif", 24, false},
    {pleRTCError, u"Cihaz saatinde sorun var", 24, false},
    {plePassedWithCardAndPassword, u"\u0130zin verildi (Kart ve \u015Fifre ile ge\u00E7ti)", 38,
     true},
    {plePassedWithPassword, u"\u0130zin verildi (\u015Eifre ile ge\u00E7ti)", 30, true},
};

TEST(EventCatalogue, EveryEventHasItsExactDescription) {
  // Catches a row added or dropped without a matching change here. The number also ties in with
  // the last test, which starts at 51 as the first value without a row.
  ASSERT_EQ(std::size(Catalogue), 51U);
  for (std::size_t i = 0; i < std::size(Catalogue); ++i) {
    const TEventRow& Row = Catalogue[i];
    SCOPED_TRACE(i);
    // Compares the enum value with the position, so two swapped rows fail even when their texts
    // agree with their own events.
    EXPECT_EQ(static_cast<std::size_t>(Row.event), i);
    // Called on the class and not on an object: looking up a description needs no password and no
    // request.
    const TextView Text = TPortico::EventToString(Row.event);
    EXPECT_EQ(Text, TextView(Row.text));
    // Catches a slip made alike in the library's text and in the table, such as a doubled space,
    // which the comparison above would let through.
    EXPECT_EQ(Text.size(), Row.length);
  }
}

// Fourteen rows carry true: the first three, the two anti-passback passages, the exit button, six
// counter sensor events and the two passages by password. The test does not count them itself; it
// compares flags row by row, so a changed flag is reported with its event number.
TEST(EventCatalogue, ExactlyTheFourteenPassageEventsAreSuccesses) {
  const TPortico P(u"", false);
  for (const TEventRow& Row : Catalogue) {
    SCOPED_TRACE(static_cast<int>(Row.event));
    EXPECT_EQ(P.IsSuccessEvent(Row.event), Row.success);
    // The member function and the free function must agree, since callers may use either one.
    EXPECT_EQ(IsSuccessLogEvent(Row.event), Row.success);
  }
}

// Singles out the letter most easily lost: U+0130 is not the ASCII 'I', and a text passed through
// a wrong encoding would start with another character or have another length.
TEST(EventCatalogue, FirstTextStartsWithCapitalDottedI) {
  const TextView Text = TPortico::EventToString(pleAccessSuccessful);
  // Has to stop the test on failure, because the next check reads the first character and an empty
  // view has none.
  ASSERT_EQ(Text.size(), 12U);
  EXPECT_EQ(Text[0], u'\u0130');
  EXPECT_EQ(Text, u"\u0130zin verildi");
}

TEST(EventCatalogue, ValuesWithoutARowAreEmptyAndNoSuccess) {
  const TPortico P(u"", false);
  // Runs from the first value after the table, 51, up to 255, the largest that fits in one byte. A
  // lookup that indexed its table without a range check would read past the end here.
  for (int Value = 51; Value <= 255; ++Value) {
    SCOPED_TRACE(Value);
    const auto Event = static_cast<TLogEvent>(Value);
    EXPECT_TRUE(TPortico::EventToString(Event).empty());
    EXPECT_FALSE(P.IsSuccessEvent(Event));
  }
}

}  // namespace
}  // namespace portico
