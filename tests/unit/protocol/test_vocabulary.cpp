/*
 * Checks the protocol's name tables and the conversion of a parameter's text into its field of
 * THttpParams. The lookup tests go from a name to its table position and from each table row back
 * to the lookup, which holds the tables, TParamField and the lookups to one order. The assignment
 * tests pass text through AssignParamField and read the field back; Data and Sensors are converted
 * with a count already stored in the same THttpParams, so there the order of calls decides the
 * result. The last test asks for the names of several field sets in turn, as text and as JSON.
 */
#include "protocol/log_time.h"
#include "protocol/vocabulary.h"
#include "protocol_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace portico {
namespace {

using test::T;

TEST(Vocabulary, ReservedNamesAreFoundInAnyLetterCase) {
  // The whole text has to match: a trailing blank is not trimmed, and "b" does not match as a
  // prefix of "b_urlencoded". The field Access_Zones is known by its long name Group_Access_Zones,
  // so the enumerator's own spelling is refused.
  struct {
    const char* name;
    const char* text;
    bool reserved;
  } cases[] = {
      {"block", "b", true},
      {"block in capitals", "B", true},
      {"long name", "Session_Id", true},
      {"long name in lower case", "session_id", true},
      {"long name in capitals", "GROUP_ACCESS_ZONES", true},
      {"last long name", "screen_height", true},
      {"url-encoded block is not reserved", "b_urlencoded", false},
      {"short names are not reserved", "SA", false},
      {"name with a blank", "Session_Id ", false},
      {"field name that differs from its long name", "Access_Zones", false},
      {"empty", "", false},
      {"unrelated", "foo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsKnownParamName(T(c.text)), c.reserved);
  }
}

// Names near the reserved ones: the classification hashes the length and three
// characters and then compares the whole name, so near misses must fail at the compare.
TEST(Vocabulary, NamesAreClassifiedWithTheirFieldOrNotAtAll) {
  // The two positions differ by one because "b" stands first among the reserved names and is no
  // field: Session_Id is 1 and 0, Log_Event 13 and 12, while "b" itself is 0 and -1.
  struct {
    const char* name;
    // A string with its own length rather than a char pointer, since one case holds a NUL:
    // "Card\0Id" is given as 7 characters and would otherwise end after "Card".
    std::u16string text;
    int reserved;   // position in ReservedParamNames, or -1
    int long_name;  // position in ParamNames, or -1
  } cases[] = {
      {"block", u"b", 0, -1},
      {"block in capitals", u"B", 0, -1},
      {"first field", u"Session_Id", 1, 0},
      {"mixed case", u"sEsSiOn_iD", 1, 0},
      {"same length, first and last letters as Log_Event", u"Log_Count", 12, 11},
      {"Log_Event", u"LOG_EVENT", 13, 12},
      {"longest", u"registration_number", 10, 9},
      {"shortest long name", u"DATA", 16, 15},
      {"DEL where the underscore is", u"Session\x7FId", -1, -1},
      {"underscore folded to DEL's case", u"Log\x7FTime", -1, -1},
      {"at sign, the upper case of a backquote", u"`ata", -1, -1},
      {"dotted capital I", u"Sess\u0130on_Id", -1, -1},
      {"dotless small i", u"sess\u0131on_id", -1, -1},
      {"long s", u"\u017Fession_Id", -1, -1},
      {"Kelvin sign for k", u"Card_Id\u212A", -1, -1},
      {"one character short", u"Session_I", -1, -1},
      {"one character more", u"Session_Idd", -1, -1},
      {"longer than any name", u"Registration_Numbers", -1, -1},
      {"NUL inside", std::u16string(u"Card\0Id", 7), -1, -1},
      {"empty", u"", -1, -1},
      {"another letter", u"c", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReservedNameIndex(c.text), c.reserved);
    EXPECT_EQ(LongNameIndex(c.text), c.long_name);
    // Ties the yes-or-no answer to the index, so the two lookups cannot disagree about a name.
    EXPECT_EQ(IsKnownParamName(c.text), c.reserved >= 0);
  }
}

TEST(Vocabulary, EveryReservedNameIsFoundInBothCasesAtItsPosition) {
  for (std::size_t i = 0; i < ReservedParamNames.size(); ++i) {
    const Text Name(ReservedParamNames[i]);
    SCOPED_TRACE(ToUtf8(Name));
    Text Upper;
    Text Lower;
    // Only ASCII letters change here; the underscores pass through both helpers as they are.
    for (const char16_t C : Name) {
      Upper += AsciiUpper(C);
      Lower += AsciiLower(C);
    }
    EXPECT_EQ(ReservedNameIndex(Upper), static_cast<int>(i));
    EXPECT_EQ(ReservedNameIndex(Lower), static_cast<int>(i));
    // Any one character changed makes another name.
    for (std::size_t k = 0; k < Name.size(); ++k) {
      // Starts from the unchanged name each time, so exactly one character differs.
      Text Changed = Name;
      // Flipping 0x40 takes a letter out of the alphabet, as "b" (0x62) becomes a quotation mark
      // (0x22). Flipping 0x20 would only switch its letter case, and the name would still be
      // found.
      Changed[k] = static_cast<char16_t>(Changed[k] ^ 0x40);
      EXPECT_EQ(ReservedNameIndex(Changed), -1) << k;
    }
  }
}

TEST(Vocabulary, TablesHoldEveryFieldOnceInLoadingOrder) {
  ASSERT_EQ(ParamNames.size(), 21U);
  EXPECT_EQ(ReservedParamNames[0], u"b");
  std::set<TextView> Long;
  std::set<TextView> Short;
  for (std::size_t i = 0; i < ParamNames.size(); ++i) {
    SCOPED_TRACE(i);
    // A field's enumerator value is its row in ParamNames, so a field added or moved in one must
    // be added or moved in the other.
    EXPECT_EQ(static_cast<std::size_t>(ParamNames[i].Field), i);
    EXPECT_EQ(ParamNames[i].Long_Name, ReservedParamNames[i + 1]);
    EXPECT_EQ(ParamNames[i].Short_Name, ShortParamNames[i]);
    EXPECT_EQ(ParamNames[i].Short_Name.size(), 2U);
    Long.insert(ParamNames[i].Long_Name);
    Short.insert(ParamNames[i].Short_Name);
  }
  // A set drops duplicates, so 21 entries from 21 rows mean that no two fields share a name.
  EXPECT_EQ(Long.size(), 21U);
  EXPECT_EQ(Short.size(), 21U);
}

TEST(Vocabulary, NumberFieldsKeepTheLowBitsOfTheirWidth) {
  using enum TParamField;
  // Integers are cut to the field's width: 260 in eight bits is 260 - 256 = 4, 300 is 44, and 2^32
  // + 3 in 32 bits is 3. Text that does not convert gives 0, as "600 " does with its trailing
  // blank, though the leading blank of " 800" is accepted. The 64-bit fields differ: Card_Id takes
  // decimals only up to the signed maximum but all sixteen hex digits, while Log_Count takes the
  // full unsigned range and User_Count turns -1 into 0.
  struct {
    const char* name;
    TParamField field;
    const char* text;
    // Lambdas without captures convert to this plain function pointer, which lets one table read
    // fields of different types as 64-bit values.
    std::uint64_t (*read)(const THttpParams&);
    std::uint64_t expected;
  } cases[] = {
      {"message type beyond the last enumerator", Message_Type, "5",
       [](const THttpParams& P) -> std::uint64_t { return P.Message_Type; }, 5},
      {"message type 260 wraps to 4", Message_Type, "260",
       [](const THttpParams& P) -> std::uint64_t { return P.Message_Type; }, 4},
      {"completed type minus one", Completed_Type, "-1",
       [](const THttpParams& P) -> std::uint64_t { return P.Completed_Type; }, 255},
      {"process id minus one", Process_Id, "-1",
       [](const THttpParams& P) -> std::uint64_t { return P.Process_Id; }, 4294967295U},
      {"device id 2^32 + 3", Device_Id, "4294967299",
       [](const THttpParams& P) -> std::uint64_t { return P.Device_Id; }, 3},
      {"reader number 2^31 is negative", Reader_Num, "2147483648",
       [](const THttpParams& P) -> std::uint64_t {
         // Widened as a signed number first, so the sign is kept: -2147483648 is compared as
         // 0xFFFFFFFF80000000.
         return static_cast<std::uint64_t>(std::int64_t{P.Reader_Num});
       },
       static_cast<std::uint64_t>(std::int64_t{-2147483647 - 1})},
      {"card id above the signed maximum in decimal", Card_Id, "9223372036854775808",
       [](const THttpParams& P) -> std::uint64_t { return P.Card_Id; }, 0},
      {"card id in sixteen hex digits", Card_Id, "$FEDCBA9876543210",
       [](const THttpParams& P) -> std::uint64_t { return P.Card_Id; }, 0xFEDCBA9876543210ULL},
      {"password negative", Password, "-12",
       [](const THttpParams& P) -> std::uint64_t { return static_cast<std::uint64_t>(P.Password); },
       static_cast<std::uint64_t>(std::int64_t{-12})},
      {"user count minus one", User_Count, "-1",
       [](const THttpParams& P) -> std::uint64_t { return P.User_Count; }, 0},
      {"log count above the signed range", Log_Count, "18446744073709551615",
       [](const THttpParams& P) -> std::uint64_t { return P.Log_Count; }, 18446744073709551615ULL},
      {"log event 300", Log_Event, "300",
       [](const THttpParams& P) -> std::uint64_t { return P.Log_Event; }, 44},
      {"screen model", Screen_Model, "$103",
       [](const THttpParams& P) -> std::uint64_t { return P.Screen.Model; }, 3},
      {"screen width", Screen_Width, " 800",
       [](const THttpParams& P) -> std::uint64_t { return P.Screen.Width; }, 800},
      {"screen height with a blank after", Screen_Height, "600 ",
       [](const THttpParams& P) -> std::uint64_t { return P.Screen.Height; }, 0},
      {"data count", Data_Count, "-7",
       [](const THttpParams& P) -> std::uint64_t {
         return static_cast<std::uint64_t>(std::int64_t{P.Data_Count});
       },
       static_cast<std::uint64_t>(std::int64_t{-7})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so an expected 0 cannot depend on what an earlier case stored.
    THttpParams P;
    AssignParamField(P, c.field, T(c.text));
    EXPECT_EQ(c.read(P), c.expected);
  }
}

TEST(Vocabulary, TextFieldsAndStructuredFieldsUseTheirOwnConversions) {
  using enum TParamField;
  THttpParams P;
  AssignParamField(P, Session_Id, u" sess\u0130on ");
  EXPECT_EQ(P.Session_Id, u" sess\u0130on ");

  AssignParamField(P, Log_Time, u"2023-02-03 14:05:06");
  EXPECT_EQ(P.Log_Time, ParseLogTime(u"2023-02-03 14:05:06"));
  // An empty time replaces the one stored above with a fixed value; it does not leave the old time
  // standing.
  AssignParamField(P, Log_Time, u"");
  EXPECT_EQ(P.Log_Time, 36526.0);

  // The third number of the list, 50, becomes the capacity of the first zone.
  AssignParamField(P, Access_Zones, u"1,7,50,3");
  EXPECT_TRUE(P.Access_Zones.Enable());
  EXPECT_EQ(P.Access_Zones.Zones(0).Capacity, 50U);
}

TEST(Vocabulary, DataUsesTheDataCountStoredBefore) {
  using enum TParamField;
  THttpParams P;
  // No count has been stored yet, so none of the four characters is taken.
  AssignParamField(P, Data, u"ABCD");
  EXPECT_TRUE(P.Data.empty());
  AssignParamField(P, Data_Count, u"3");
  // With a count of 3 the fourth character is dropped, and each character gives its low byte:
  // U+0141 becomes 0x41.
  AssignParamField(P, Data, u"AB\u0141D");
  EXPECT_EQ(P.Data, (Bytes{'A', 'B', 0x41}));
  // A negative count is stored as it is, but the next Data assignment then yields no bytes and
  // clears the earlier ones.
  AssignParamField(P, Data_Count, u"-1");
  AssignParamField(P, Data, u"AB");
  EXPECT_TRUE(P.Data.empty());
  EXPECT_EQ(P.Data_Count, -1);
}

TEST(Vocabulary, SensorsAreUnpackedWithTheReaderCountStoredBefore) {
  using enum TParamField;
  THttpParams P;
  AssignParamField(P, Sensors, u"-1");  // every bit, but no readers yet
  EXPECT_TRUE(P.Sensors.EmergencyExit);
  EXPECT_FALSE(P.Sensors.Readers[0].Sensor1);
  // The reader count must be stored before Sensors; storing it does not unpack again a value
  // assigned earlier.
  AssignParamField(P, Reader_Count, u"1");
  AssignParamField(P, Sensors, u"$8000000000000000");
  EXPECT_TRUE(P.Sensors.EmergencyExit);
  EXPECT_FALSE(P.Sensors.Fire);
  // Each assignment replaces all the flags checked here, so EmergencyExit from the value before is
  // cleared.
  AssignParamField(P, Sensors, u"$0200000000000000");  // bit 57: reader 1 Sensor1
  EXPECT_FALSE(P.Sensors.EmergencyExit);
  EXPECT_TRUE(P.Sensors.Readers[0].Sensor1);
  // Bit 63 alone, written in decimal as the device does.
  AssignParamField(P, Sensors, u"-9223372036854775808");
  EXPECT_TRUE(P.Sensors.EmergencyExit);
  EXPECT_FALSE(P.Sensors.Fire);
  EXPECT_FALSE(P.Sensors.Readers[0].Sensor1);
  // Sets a flag first, so that the zero result below is seen to clear it.
  AssignParamField(P, Sensors, u"$0200000000000000");
  // A decimal text above the signed range is 0: every flag false.
  AssignParamField(P, Sensors, u"9223372036854775808");
  EXPECT_FALSE(P.Sensors.EmergencyExit);
  EXPECT_FALSE(P.Sensors.Readers[0].Sensor1);
}

// The texts of a set are kept from one request to the next: asked in turn for other sets,
// and for one asked before, each answer is its own set's.
TEST(Vocabulary, CarriedNamesAsTextAndJsonFollowTheSetAskedFor) {
  // The fields are set in the order given, Device_Id before Session_Id in the cases below, yet the
  // names come out in table order.
  const auto Set = [](std::initializer_list<TParamField> Fields) {
    TCarriedFields Carried;
    for (const TParamField Field : Fields) Carried.Set(Field);
    return Carried;
  };
  // The order of the cases matters: the same set twice running, then another set, the empty one,
  // and the first again, so an answer kept from an earlier case would show as a mismatch.
  const struct {
    TCarriedFields carried;
    const char* text;
    const char* json;
  } cases[] = {
      {Set({}), "", "[]"},
      {Set({TParamField::Device_Id, TParamField::Session_Id}), "Session_Id,Device_Id",
       R"(["Session_Id","Device_Id"])"},
      {Set({TParamField::Device_Id, TParamField::Session_Id}), "Session_Id,Device_Id",
       R"(["Session_Id","Device_Id"])"},
      {Set({TParamField::Log_Time}), "Log_Time", R"(["Log_Time"])"},
      {Set({}), "", "[]"},
      {Set({TParamField::Device_Id, TParamField::Session_Id}), "Session_Id,Device_Id",
       R"(["Session_Id","Device_Id"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CarriedNamesText(c.carried), c.text);
    EXPECT_EQ(CarriedNamesJson(c.carried), c.json);
  }
}

}  // namespace
}  // namespace portico
