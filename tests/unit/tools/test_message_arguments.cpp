/*
 * Checks how words of the command line become message fields and forms. ParseMessageField throws a
 * TMessageError for a bad field, while ParseDeviceForm returns an empty result for an unknown
 * name.
 */
#include "tools/device/message_arguments.h"

#include <gtest/gtest.h>

namespace portico::tools {
namespace {

// The value may be empty but the name may not, so "door=" is read and "=value" refused.
TEST(MessageArguments, SplitsAFieldAtItsFirstEqualsSign) {
  struct Case {
    const char* name;
    const char* argument;
    const char16_t* field_name;
    const char16_t* value;
  } cases[] = {
      {"plain", "Card_Id=42", u"Card_Id", u"42"},
      {"equals sign in the value", "a=b=c", u"a", u"b=c"},
      {"empty value", "door=", u"door", u""},
      {"UTF-8 is read", "kap\xc4\xb1=\xc3\xa7", u"kap\u0131", u"\u00e7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TMessageField Field = ParseMessageField(c.argument);
    EXPECT_EQ(Field.Name, c.field_name);
    EXPECT_EQ(Field.Value, c.value);
  }
  for (const char* Bad : {"novalue", "=value", ""}) {
    SCOPED_TRACE(Bad);
    EXPECT_THROW(ParseMessageField(Bad), TMessageError);
  }
}

// The loop proves that names and forms map back to each other; the literal after it pins one
// spelling, which the loop alone would not. Matching is exact in case and hyphen.
TEST(MessageArguments, KnowsEveryFormByItsName) {
  for (const TDeviceForm Form :
       {TDeviceForm::Query, TDeviceForm::Block, TDeviceForm::Form, TDeviceForm::Form_Block,
        TDeviceForm::Multipart, TDeviceForm::Multipart_Block}) {
    SCOPED_TRACE(std::string(DeviceFormName(Form)));
    EXPECT_EQ(ParseDeviceForm(DeviceFormName(Form)), Form);
  }
  EXPECT_EQ(ParseDeviceForm("multipart-block"), TDeviceForm::Multipart_Block);
  for (const char* Unknown : {"xml", "Query", "", "form_block"}) {
    SCOPED_TRACE(Unknown);
    EXPECT_FALSE(ParseDeviceForm(Unknown));
  }
}

}  // namespace
}  // namespace portico::tools
