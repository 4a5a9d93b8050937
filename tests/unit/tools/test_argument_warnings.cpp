#include "tools/device/argument_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace portico::tools {
namespace {

TEST(ArgumentWarnings, WarnsOfPasswordAndCipherOptionsThatDoNotFit) {
  struct Case {
    const char* name;
    bool crypto;
    bool password_given;
    const char* password;
    std::vector<std::string> warnings;
  } cases[] = {
      {"neither", false, false, "", {}},
      {"both", true, true, "secret", {}},
      {"an empty password given on purpose", true, true, "", {}},
      {"password alone", false, true, "secret", {"--password has no effect without --crypto"}},
      {"cipher alone",
       true,
       false,
       "",
       {"--crypto without --password enciphers with the empty password"}},
      {"eight characters fit the window", true, true, "12345678", {}},
      {"nine do not",
       true,
       true,
       "123456789",
       {"--password is 9 characters; the server's window takes at most 8 (the headless "
        "server takes it whole)"}},
      {"characters, not bytes", true, true, "\xc5\x9f\xc5\x9f\xc5\x9f\xc5\x9f\xc5\x9f", {}},
      {"a long password without the cipher",
       false,
       true,
       "portico-demo",
       {"--password has no effect without --crypto",
        "--password is 12 characters; the server's window takes at most 8 (the headless "
        "server takes it whole)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDeviceOptions Options;
    Options.Crypto = c.crypto;
    Options.Password_Given = c.password_given;
    Options.Password = c.password;
    EXPECT_EQ(OptionWarnings(Options), c.warnings);
  }
}

TEST(ArgumentWarnings, NamesTheFieldANearNameResemblesInArgumentOrder) {
  const std::vector<TMessageField> Fields = {
      {u"CardId", u"1"}, {u"door", u"front"}, {u"card_id", u"2"}, {u"Sesion_Id", u"S"}};
  const std::vector<std::string> Expected = {
      "\"CardId\" is not a field name; did you mean \"Card_Id\"? (sent as given)",
      "\"Sesion_Id\" is not a field name; did you mean \"Session_Id\"? (sent as given)"};
  EXPECT_EQ(FieldNameWarnings(Fields), Expected);
}

}  // namespace
}  // namespace portico::tools
