/*
 * Checks the warnings a device tool gives about its arguments: options that parse but have no
 * effect or are probably a mistake. Two tests fill an options object by hand and compare the whole
 * list that OptionWarnings returns, so number, order and wording all count. The third passes
 * message fields to FieldNameWarnings, which points out names that nearly match a known one.
 */
#include "tools/device/argument_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace portico::tools {
namespace {

// Where the password came from matters as much as its text. An empty password from the option or a
// file passes without a word under the cipher, while no password at all is warned of; one from the
// environment is not blamed for a missing cipher.
TEST(ArgumentWarnings, WarnsOfPasswordAndCipherOptionsThatDoNotFit) {
  constexpr TPasswordOrigin None = TPasswordOrigin::poNone, Option = TPasswordOrigin::poOption,
                            File = TPasswordOrigin::poFile,
                            Environment = TPasswordOrigin::poEnvironment;
  struct Case {
    const char* name;
    bool crypto;
    TPasswordOrigin origin;
    const char* password;
    // In the order expected: for a long password without the cipher, the missing effect comes
    // first and the length second.
    std::vector<std::string> warnings;
  } cases[] = {
      {"neither", false, None, "", {}},
      {"both", true, Option, "secret", {}},
      {"an empty password given on purpose", true, Option, "", {}},
      {"password alone", false, Option, "secret", {"--password has no effect without --crypto"}},
      {"cipher alone",
       true,
       None,
       "",
       {"--crypto without --password enciphers with the empty password"}},
      {"eight characters fit the window", true, Option, "12345678", {}},
      {"nine do not",
       true,
       Option,
       "123456789",
       {"--password is 9 characters; the server's window takes at most 8 (the headless "
        "server takes it whole)"}},
      {"characters, not bytes", true, Option, "\xc5\x9f\xc5\x9f\xc5\x9f\xc5\x9f\xc5\x9f", {}},
      {"a long password without the cipher",
       false,
       Option,
       "portico-demo",
       {"--password has no effect without --crypto",
        "--password is 12 characters; the server's window takes at most 8 (the headless "
        "server takes it whole)"}},
      {"a password file without the cipher",
       false,
       File,
       "secret",
       {"the password in --password-file has no effect without --crypto"}},
      {"an empty password file with the cipher", true, File, "", {}},
      {"a long password from a file",
       true,
       File,
       "123456789",
       {"the password in --password-file is 9 characters; the server's window takes at most 8 "
        "(the headless server takes it whole)"}},
      // The environment's password is there for every run: no cipher is no mistake.
      {"the environment's password without the cipher", false, Environment, "secret", {}},
      {"the environment's password with the cipher", true, Environment, "secret", {}},
      {"a long password from the environment",
       true,
       Environment,
       "123456789",
       {"PORTICO_PASSWORD is 9 characters; the server's window takes at most 8 (the headless "
        "server takes it whole)"}},
  };
  // Length is counted in characters after decoding: the five letters written as C5 9F take 10
  // bytes but stay under the limit of 8, while "123456789" is one over it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDeviceOptions Options;
    Options.Form = "block";  // a form the cipher covers: the forms have a test of their own
    Options.Crypto = c.crypto;
    Options.Password_Origin = c.origin;
    // The warnings about a given password name it by this text, as in "PORTICO_PASSWORD is 9
    // characters", so it has to match the origin set above.
    Options.Password_Named = c.origin == Option        ? "--password"
                             : c.origin == File        ? "the password in --password-file"
                             : c.origin == Environment ? "PORTICO_PASSWORD"
                                                       : "";
    Options.Password = c.password;
    EXPECT_EQ(OptionWarnings(Options), c.warnings);
  }
}

// The cipher works on a block, so "query" and "form" leave it nothing to encipher, while the
// multipart form and the forms with a block do. The warning is due when the cipher is on, the form
// has no block and no replay is asked for.
TEST(ArgumentWarnings, SaysThatTheCipherCoversNothingInAFormWithoutABlock) {
  struct Case {
    const char* form;
    bool crypto;
    bool replay;
    bool warned;
  } cases[] = {
      {"query", true, false, true},
      {"form", true, false, true},
      {"block", true, false, false},
      {"form-block", true, false, false},
      {"multipart", true, false, false},
      {"multipart-block", true, false, false},
      {"query", false, false, false},
      {"form", false, false, false},
      // A replay sends what was captured; its --crypto deciphers the replies.
      {"query", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + (c.crypto ? " crypto" : "") + (c.replay ? " replay" : ""));
    TDeviceOptions Options;
    Options.Form = c.form;
    Options.Crypto = c.crypto;
    // An environment password of 6 characters draws no warning of its own, with or without the
    // cipher, so the form alone decides what is listed.
    Options.Password_Origin = TPasswordOrigin::poEnvironment;
    Options.Password_Named = "PORTICO_PASSWORD";
    Options.Password = "secret";
    // A non-empty list of files is what marks a replay.
    if (c.replay) Options.Replay_Files = {"requests.http"};
    const std::vector<std::string> Warnings = OptionWarnings(Options);
    // Built for every row but compared only where a warning is due; the other rows must give an
    // empty list.
    const std::vector<std::string> Expected = {
        "--crypto has no effect with --form " + std::string(c.form) +
        ": it carries no block, so the request goes plain (--form block, form-block, multipart "
        "or multipart-block encipher)"};
    if (c.warned)
      EXPECT_EQ(Warnings, Expected);
    else
      EXPECT_EQ(Warnings, std::vector<std::string>{});
  }
}

// "CardId" lacks an underscore and "Sesion_Id" a letter, so both get a suggestion. "card_id"
// differs from Card_Id in letter case alone and "door" is near no field name, so neither is
// mentioned.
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
