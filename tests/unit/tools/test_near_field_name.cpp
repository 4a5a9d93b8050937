/*
 * Checks NearFieldName, which takes a parameter name and returns the long protocol name it nearly
 * spells, or nothing. One table holds slips that must be noticed, another holds names that must
 * pass without a remark, and the last test walks ParamNames itself, so a name added there is
 * covered without a new row.
 */
#include "protocol/vocabulary.h"
#include "tools/device/near_field_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace portico::tools {
namespace {

TEST(NearFieldName, NamesTheFieldATypingSlipComesCloseTo) {
  // Case and underscores do not count as slips: "SESSIONID" finds Session_Id, and "ReaderCont" has
  // one letter missing besides its underscore. A long name may be two slips away, as "Mesage_Tipe"
  // is.
  struct Case {
    const char* name;
    const char16_t* argument;
    const char16_t* field;
  } cases[] = {
      {"underscore left out", u"CardId", u"Card_Id"},
      {"underscores left out, other case", u"SESSIONID", u"Session_Id"},
      {"underscore doubled", u"Card__Id", u"Card_Id"},
      {"a letter missing", u"Sesion_Id", u"Session_Id"},
      {"a letter extra", u"Card_Idd", u"Card_Id"},
      {"a letter wrong", u"Cord_Id", u"Card_Id"},
      {"two neighbours swapped", u"Log_Tiem", u"Log_Time"},
      {"two slips in a long name", u"Mesage_Tipe", u"Message_Type"},
      {"a slip and an underscore", u"ReaderCont", u"Reader_Count"},
      {"one slip in a short name", u"Dta", u"Data"},
      {"a letter missing in the longest name", u"Grup_Access_Zones", u"Group_Access_Zones"},
      {"the last letter missing", u"Log_Coun", u"Log_Count"},
      {"singular of a plural field", u"Sensor", u"Sensors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TextView> Near = NearFieldName(c.argument);
    // Fatal, because the next line reads the optional.
    ASSERT_TRUE(Near.has_value());
    EXPECT_EQ(*Near, TextView(c.field));
  }
}

TEST(NearFieldName, LeavesFieldNamesAndOrdinaryParameterNamesAlone) {
  // The tolerance depends on length: "meta" differs from "Data" in two letters, too many for so
  // short a name, and three slips are too many even for Message_Type. Nothing but underscores must
  // not match either.
  struct Case {
    const char* name;
    const char16_t* argument;
  } cases[] = {
      // The server reads a long name in any letter case as the field itself.
      {"a field name", u"Card_Id"},
      {"a field name in lower case", u"card_id"},
      {"a field name in upper case", u"GROUP_ACCESS_ZONES"},
      {"a short name as written", u"CI"},
      {"another short name as written", u"DT"},
      {"a short name in lower case", u"ci"},
      {"the block's name", u"b"},
      {"door", u"door"},
      {"note", u"note"},
      {"name", u"name"},
      {"id", u"id"},
      {"user", u"user"},
      {"two slips in a short name", u"Dt_X"},
      {"two slips away from Data", u"meta"},
      {"three slips in a long name", u"Mesage_Tipee"},
      {"session alone", u"sess"},
      {"empty", u""},
      {"underscores only", u"__"},
      {"non-ASCII", u"kap\u0131"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(NearFieldName(c.argument).has_value());
  }
}

TEST(NearFieldName, EveryLongNameWithoutItsUnderscoresIsNoticed) {
  for (const TParamName& Entry : ParamNames) {
    Text Joined;
    for (const char16_t C : Entry.Long_Name)
      if (C != u'_') Joined += C;
    if (Joined == Entry.Long_Name) continue;  // "Data", "Password", "Sensors"
    SCOPED_TRACE(ToUtf8(Joined));
    // The result must be this very entry, so two long names that differ only in their underscores
    // could not both pass.
    EXPECT_EQ(NearFieldName(Joined), std::optional<TextView>(Entry.Long_Name));
  }
}

}  // namespace
}  // namespace portico::tools
