#include "app/core/log_entry.h"
#include "protocol/date_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace portico::app {
namespace {

std::vector<Text> Lines(const TNameValueList& Log) { return Log.Lines(); }

TEST(ParameterLog, EntryWithoutUserParamsIsTheSeparatorAlone) {
  THttpParams Params;
  TNameValueList Log;
  AppendLogEntry(Log, Params);
  ASSERT_EQ(Log.Count(), 1u);
  EXPECT_EQ(Log[0], Text(128, u'-'));
}

TEST(ParameterLog, EntryListsUserParamsUnchanged) {
  THttpParams Params;
  Params.User_Params.AddPair(u"door", u"2");
  Params.User_Params.AddPair(u"note", u"a=b");
  Params.User_Params.AddPair(u"empty", u"");
  TNameValueList Log;
  // A line already in the list shows that the entry is appended and does not replace what is
  // there.
  Log.Add(u"earlier line");
  AppendLogEntry(Log, Params);
  const std::vector<Text> Expected = {u"earlier line", u"User Params: ", Text(21, u'-'),
                                      u"-> door = 2",  u"-> note = a=b", u"-> empty = ",
                                      Text(128, u'-')};
  EXPECT_EQ(Lines(Log), Expected);
}

TEST(ParameterLog, EntryShowsControlCharactersOfNamesAndValuesEscaped) {
  THttpParams Params;
  // Unescaped, this value would add a second line that looks just like a real parameter.
  Params.User_Params.AddPair(u"do\nor", u"1\r\n-> forged = yes");
  TNameValueList Log;
  AppendLogEntry(Log, Params);
  const std::vector<Text> Expected = {u"User Params: ", Text(21, u'-'),
                                      u"-> do\\nor = 1\\r\\n-> forged = yes", Text(128, u'-')};
  EXPECT_EQ(Lines(Log), Expected);
}

// The entry is made two ways: as lines of UTF-16 (the window's log) and straight as UTF-8
// (standard output). Both must give the same bytes for any name and value a device may send:
// printable ASCII (the fast road), controls and backslashes to escape, Turkish letters,
// characters ShownInLog writes as "\uXXXX", a pair of surrogates and a lone one.
TEST(ParameterLog, EntryTextIsTheEntrysLinesAsUtf8ForAnyText) {
  const char16_t Lone_High[] = {u'a', 0xD83D, u'b', 0};
  const char16_t Lone_Low[] = {0xDE00, 0};
  const struct {
    const char16_t* Name;
    const char16_t* Value;
  } Cases[] = {
      {u"door", u"front"},
      {u"", u""},
      {u"a", u"b=c&d"},
      {u"do\nor", u"1\r\n-> forged = yes"},
      {u"back\\slash", u"\\x41"},
      {u"tab\there", u"\x1B[2J\x7F"},
      {u"şehir", u"İğdır ÇÖÜ ı"},
      {u"nel\u0085", u"\u202Eevil\u2028line"},
      {u"emoji", u"\U0001F600 end"},
      {Lone_High, Lone_Low},
      {u"long", u"0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz"},
  };
  // Each case alone, then all of them in one entry; with and without the record display.
  std::vector<std::vector<std::size_t>> Entries = {{}};
  for (std::size_t i = 0; i < std::size(Cases); ++i) Entries.push_back({i});
  Entries.emplace_back();
  for (std::size_t i = 0; i < std::size(Cases); ++i) Entries.back().push_back(i);
  for (const bool Show_Fields : {false, true}) {
    for (const auto& Entry : Entries) {
      THttpParams Params;
      Params.Session_Id = u"S-\r\n1 ş";
      Params.Reader_Count = 2;
      Params.Data = {65, 0, 200, 10};
      for (const std::size_t i : Entry) Params.User_Params.AddPair(Cases[i].Name, Cases[i].Value);
      TNameValueList Lines;
      AppendLogEntry(Lines, Params);
      if (Show_Fields) AppendRecordDisplay(Lines, Params, /*Show_Password=*/true);
      std::string Expected = "earlier\n";
      for (const TextView Line : Lines.Store()) {
        Expected += ToUtf8(Line);
        Expected += '\n';
      }
      std::string Made = "earlier\n";
      AppendLogEntryText(Made, Params, Show_Fields, /*Show_Password=*/true);
      EXPECT_EQ(Made, Expected) << "cases " << Entry.size() << " show fields " << Show_Fields;
    }
  }
}

// A line as UTF-8: the eight- and four-at-a-time copies must stop at the first unit beyond ASCII
// wherever it falls, and a line shorter than four units still ends in "\n".
TEST(Utf8Line, EveryLengthAndEveryPlaceOfAUnitBeyondAscii) {
  for (std::size_t Length = 0; Length <= 19; ++Length) {
    for (std::size_t At = 0; At <= Length; ++At) {
      Text Line(Length, u'x');
      if (At < Length) Line[At] = u'ğ';
      std::string Out = "x";
      AppendUtf8Line(Out, Line);
      std::string Expected = "x";  // piece by piece: g++ 12 warns falsely on "x" + string
      Expected += ToUtf8(Line);
      Expected += '\n';
      EXPECT_EQ(Out, Expected) << Length << " " << At;
    }
  }
  std::string Out;
  AppendUtf8Line(Out, u"\x7F\x80 \u00FF");
  EXPECT_EQ(Out, "\x7F\xC2\x80 \xC3\xBF\n");
}

TEST(RecordDisplay, ShowsEveryFieldWithPasswordMasked) {
  THttpParams P;
  P.Session_Id = u"S-1";
  P.Message_Type = static_cast<THttpMessageType>(200);
  // The largest unsigned 64-bit number: passed through a signed type it would show as -1.
  P.Card_Id = 18446744073709551615ULL;
  P.Password = 123456;
  P.Registration_Number = -5;
  P.Log_Event = pleDoorExitButton;
  P.Log_Time = *TryEncodeDateTime({2023, 2, 3, 9, 5, 7, 45});
  P.Data = {65, 66, 10};
  // Data_Count is shown as it was set, although Data holds three bytes; neither is derived from
  // the other.
  P.Data_Count = -1;
  // More readers than the display has: the lines must stop at Reader16.
  P.Reader_Count = 40;
  // With all 64 bits set, each sensor that is shown must read True.
  P.Sensors.Unpack(0xFFFFFFFFFFFFFFFFULL, 16);
  // The leading 1 enables the zones; 7, 50 and 3 are then the group, capacity and access count of
  // the first zone. Zones the text does not reach stay at zero, as the sixteenth shows.
  P.Access_Zones.Decode(u"1,7,50,3");
  TNameValueList Log;
  AppendRecordDisplay(Log, P);
  const std::vector<Text>& L = Log.Lines();
  // Compares whole lines, so padding and spacing count, but not where in the list the line stands.
  auto Has = [&](const Text& Line) { return std::find(L.begin(), L.end(), Line) != L.end(); };

  EXPECT_EQ(L[0], u"");
  EXPECT_EQ(L[1], u"Device Params: ");
  EXPECT_TRUE(Has(u"-> Session_Id.........: S-1"));
  EXPECT_TRUE(Has(u"-> Message_Type.......: 200"));
  EXPECT_TRUE(Has(u"-> Card_Id............: 18446744073709551615"));
  EXPECT_TRUE(Has(u"-> Password...........: ********"));
  // Looks for the digits inside every line, so the password may not slip out in another field
  // either. No other value set above contains them.
  EXPECT_FALSE(std::any_of(L.begin(), L.end(),
                           [](const Text& Line) { return Line.find(u"123456") != Text::npos; }));
  EXPECT_TRUE(Has(u"-> Registration_Number: -5"));
  EXPECT_TRUE(Has(u"-> Log_Event..........: Buton ile geçiş"));
  EXPECT_TRUE(Has(u"-> Log_Time...........: 3.2.2023  9:5:7:45"));
  EXPECT_TRUE(Has(u"-> Data_Count.........: -1"));
  EXPECT_TRUE(Has(u"41 42 0A   AB."));
  EXPECT_TRUE(Has(u"-> Group Access Zones.: <Enable>"));
  EXPECT_TRUE(Has(u"   -> Access_Zone[1]:  Group_Id: 7,  Capacity: 50,  AccessCount: 3"));
  EXPECT_TRUE(Has(u"   -> Access_Zone[16]:  Group_Id: 0,  Capacity: 0,  AccessCount: 0"));
  EXPECT_TRUE(Has(u"  -> EmergencyExit     = True"));
  EXPECT_TRUE(Has(u"  -> Reader16  (Sensor1: True, Sensör2: True, Exit: True)"));
  EXPECT_FALSE(Has(u"  -> Reader17  (Sensor1: False, Sensör2: False, Exit: False)"));
  EXPECT_EQ(L.back(), Text(128, u'-'));
}

TEST(RecordDisplay, ShowsPasswordOnlyWhenAsked) {
  THttpParams P;
  P.Password = -42;
  TNameValueList Log;
  // The third argument asks for the password in clear; the calls that leave it out get the mask.
  AppendRecordDisplay(Log, P, true);
  const std::vector<Text> L = Log.Lines();
  EXPECT_NE(std::find(L.begin(), L.end(), Text(u"-> Password...........: -42")), L.end());
}

TEST(RecordDisplay, EmptyDataGivesOneEmptyLineAndNoReaderLines) {
  THttpParams P;
  // A negative count must give no reader lines: the closing separator follows the heading and its
  // underline directly.
  P.Reader_Count = -3;
  TNameValueList Log;
  AppendRecordDisplay(Log, P);
  const auto& L = Log.Lines();
  const auto DataLabel = std::find(L.begin(), L.end(), Text(u"-> Data...............: "));
  // Stops the test when the label is missing, since the next lines step on from this position.
  ASSERT_NE(DataLabel, L.end());
  EXPECT_EQ(*(DataLabel + 1), u"");
  EXPECT_EQ(*(DataLabel + 2), u"-> Screen: ");
  const auto Heading = std::find(L.begin(), L.end(), Text(u"Okuyucu Sensörleri"));
  ASSERT_NE(Heading, L.end());
  EXPECT_EQ(*(Heading + 1), Text(19, u'-'));
  EXPECT_EQ(*(Heading + 2), Text(128, u'-'));
}

TEST(RecordDisplay, SessionIdIsShownEscaped) {
  THttpParams P;
  P.Session_Id = u"S\r\n-> Card_Id............: 999";
  TNameValueList Log;
  AppendRecordDisplay(Log, P);
  const auto& L = Log.Lines();
  EXPECT_NE(std::find(L.begin(), L.end(),
                      Text(u"-> Session_Id.........: S\\r\\n-> Card_Id............: 999")),
            L.end());
  // The display's own Card_Id line is the one allowed; a session id that broke its line would make
  // it two.
  EXPECT_EQ(std::count_if(L.begin(), L.end(),
                          [](const Text& Line) { return Line.starts_with(u"-> Card_Id"); }),
            1);
}

// The dump lines between the Data label and the screen heading.
std::vector<Text> DataLines(const Bytes& Data) {
  THttpParams P;
  P.Data = Data;
  TNameValueList Log;
  AppendRecordDisplay(Log, P);
  const auto& L = Log.Lines();
  const auto Label = std::find(L.begin(), L.end(), Text(u"-> Data...............: "));
  const auto Screen = std::find(L.begin(), L.end(), Text(u"-> Screen: "));
  // Leaves out both labels. They are written even for empty data, so the range always has its two
  // ends.
  return std::vector<Text>(Label + 1, Screen);
}

TEST(RecordDisplay, LongRunOfTrailingZerosIsOneLine) {
  Bytes Padded = {0x61, 0x00, 0x62};
  // The data grows to 1048576 bytes in all, so 1048573 zeros follow the first three. The zero
  // between 61 and 62 has data behind it and is dumped as usual.
  Padded.resize(1u << 20, 0);
  Bytes OneLineOfZeros = {0x61};
  OneLineOfZeros.resize(1 + CompactZeroRun, 0);
  Bytes ShortRun = {0x61};
  // One zero fewer than the limit: with the 61 this makes 32 bytes, exactly one full dump line. A
  // full line ends with CR LF, so the expected result is that line and then an empty one.
  ShortRun.resize(1 + CompactZeroRun - 1, 0);
  const Text ShortRunDump = HexDumpText(ShortRun, u" ", 32, true);
  struct Case {
    const char* name;
    Bytes data;
    std::vector<Text> lines;
  } cases[] = {
      {"a megabyte of padding behind three bytes",
       Padded,
       {u"61 00 62   a.b", u"   (followed by 1048573 zero bytes)"}},
      {"a run of exactly one dump line",
       OneLineOfZeros,
       {u"61   a", u"   (followed by 32 zero bytes)"}},
      {"zeros only", Bytes(100, 0), {u"   (followed by 100 zero bytes)"}},
      {"a shorter run is dumped",
       ShortRun,
       {ShortRunDump.substr(0, ShortRunDump.find(u"\r\n")),
        ShortRunDump.substr(ShortRunDump.find(u"\r\n") + 2)}},
      {"zeros inside the data are dumped", {0, 0, 0x41}, {u"00 00 41   ..A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DataLines(c.data), c.lines);
  }
}

TEST(HexDumpText, WritesHexAndCharacterColumns) {
  // One byte more than a line of 32. The letters start again after z, so the last byte, index 32,
  // is letter 6 counted from zero: g, or 67.
  Bytes ThirtyThree(33);
  for (std::size_t i = 0; i < ThirtyThree.size(); ++i)
    ThirtyThree[i] = static_cast<std::uint8_t>('a' + i % 26);
  Text FirstLineHex;
  for (std::size_t i = 0; i < 32; ++i) {
    if (i) FirstLineHex += u' ';
    static constexpr char16_t D[] = u"0123456789ABCDEF";
    // The high half of the byte comes first: 61 gives 6 and then 1.
    FirstLineHex += D[ThirtyThree[i] >> 4];
    FirstLineHex += D[ThirtyThree[i] & 15];
  }
  // Three spaces part the two columns, and a short last line is not padded: its characters follow
  // its own hex. CR LF comes after each full line, even when no byte follows, as with the two
  // bytes at two per line. A line length of 0 means no breaks. Control characters show as full
  // stops, while 20 and E7 show as themselves.
  struct Case {
    const char* name;
    Bytes data;
    const char16_t* separator;
    std::int32_t per_line;
    bool hex;
    Text expected;
  } cases[] = {
      {"short last line without line end", {65, 66, 10}, u" ", 32, true, u"41 42 0A   AB."},
      {"empty array", {}, u" ", 32, true, u""},
      {"full line ends with CR LF", {0x20, 0xE7}, u"-", 2, true, u"20-E7    \u00e7\r\n"},
      {"character column only", {1, 2, 65, 66, 67}, u" ", 2, false, u"..\r\nAB\r\nC"},
      {"DEL is a full stop like the other controls", {0x7F, 0x7E}, u" ", 32, true, u"7F 7E   .~"},
      {"no line length puts all on one line",
       {0xFF, 0x31, 0x0D},
       u":",
       0,
       true,
       u"FF:31:0D   \u00ff1."},
      {"33 bytes break after 32", ThirtyThree, u" ", 32, true,
       FirstLineHex + u"   abcdefghijklmnopqrstuvwxyzabcdef\r\n67   g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HexDumpText(c.data, c.separator, c.per_line, c.hex), c.expected);
  }
}

TEST(FormatLogTime, WritesNumbersWithoutLeadingZeros) {
  // Day zero is 30 December 1899, so 1850 lies on the negative side. Its time must still read 6:30
  // and not count back from midnight, which would give 17:30. The last millisecond of a day must
  // not be rounded up into the next day.
  struct Case {
    const char* name;
    TDateTime value;
    const char16_t* expected;
  } cases[] = {
      {"date-time zero", 0.0, u"30.12.1899  0:0:0:0"},
      {"afternoon with milliseconds", *TryEncodeDateTime({2023, 2, 3, 9, 5, 7, 45}),
       u"3.2.2023  9:5:7:45"},
      {"last millisecond of a day", *TryEncodeDateTime({2000, 1, 1, 23, 59, 59, 999}),
       u"1.1.2000  23:59:59:999"},
      {"before 1899 the time still reads forward", *TryEncodeDateTime({1850, 6, 1, 6, 30, 0, 0}),
       u"1.6.1850  6:30:0:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatLogTime(c.value), c.expected);
  }
}

}  // namespace
}  // namespace portico::app
