/*
 * Checks how typed option values are accepted or refused: whole numbers in a range, seconds, and
 * words from a list. A factory call fixes the range or the choices and returns a callable; given
 * the typed text, that returns an empty string to accept it, or a complaint that ends by quoting
 * the text. The tables compare whole messages, so a change of wording fails here too.
 */
#include "tests/unit/support/turkish_locale.h"
#include "text/option_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace portico {
namespace {

TEST(OptionChecks, AWholeNumberIsDecimalDigitsWithinItsRange) {
  const TOptionCheck Port = WholeNumberCheck(0, 65535);
  // With the largest 64-bit value as its upper end, the range is worded "1 or more". The last case
  // is one above that value and must be refused, not wrapped round to 0.
  const TOptionCheck Positive = WholeNumberCheck(1, UINT64_MAX);
  struct {
    const char* text;
    // A reference, so Port and Positive have to outlive the table.
    const TOptionCheck& check;
    std::string said;
  } cases[] = {
      {"0", Port, ""},
      {"65535", Port, ""},
      {"65536", Port, "must be a whole number from 0 to 65535 (got \"65536\")"},
      {"abc", Port, "must be a whole number from 0 to 65535 (got \"abc\")"},
      {"", Port, "must be a whole number from 0 to 65535 (got \"\")"},
      {"-1", Port, "must be a whole number from 0 to 65535 (got \"-1\")"},
      {"+1", Port, "must be a whole number from 0 to 65535 (got \"+1\")"},
      {" 80", Port, "must be a whole number from 0 to 65535 (got \" 80\")"},
      {"1.5", Port, "must be a whole number from 0 to 65535 (got \"1.5\")"},
      // CLI11 would read these as octal and hexadecimal.
      {"010", Port, "must be a whole number from 0 to 65535 (got \"010\")"},
      {"0x10", Port, "must be a whole number from 0 to 65535 (got \"0x10\")"},
      {"0", Positive, "must be a whole number, 1 or more (got \"0\")"},
      {"18446744073709551615", Positive, ""},
      {"18446744073709551616", Positive,
       "must be a whole number, 1 or more (got \"18446744073709551616\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.check(c.text), c.said);
  }
}

TEST(OptionChecks, SecondsAreReadWithAPointInEveryLocale) {
  const TOptionCheck Seconds = SecondsCheck(0.001, 86400);
  const std::string Range = "must be a number of seconds from 0.001 to 86400";
  struct {
    const char* text;
    std::string said;
  } cases[] = {
      {"1.5", ""},
      {"0.001", ""},
      {"86400", ""},
      {"1e1", ""},
      {"0", Range + " (got \"0\")"},
      {"86400.5", Range + " (got \"86400.5\")"},
      {"1,5", Range + " (got \"1,5\")"},
      {"nan", Range + " (got \"nan\")"},
      {"inf", Range + " (got \"inf\")"},
      {"-5", Range + " (got \"-5\")"},
      {"x", Range + " (got \"x\")"},
      {"", Range + " (got \"\")"},
  };
  // There is no skip where the locale is missing: the same answers are due in whatever locale is
  // then in force.
  test::TTurkishLocale Turkish;  // whose decimal separator is a comma
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Seconds(c.text), c.said);
  }
  // 1.5 has an exact binary form, so an exact comparison will do.
  EXPECT_EQ(ParseDecimalNumber("1.5"), 1.5);
  EXPECT_EQ(ParseDecimalNumber("1,5"), std::nullopt);
}

TEST(OptionChecks, AWordIsOneOfItsChoicesAsWritten) {
  const TOptionCheck Fsync = WordCheck({"request", "second", "never"});
  EXPECT_EQ(Fsync("second"), "");
  // Letter case counts. Three choices are listed with a comma and "or", two with "or" alone.
  EXPECT_EQ(Fsync("Second"), "must be request, second or never (got \"Second\")");
  EXPECT_EQ(Fsync(""), "must be request, second or never (got \"\")");
  EXPECT_EQ(WordCheck({"on", "off"})("x"), "must be on or off (got \"x\")");
}

}  // namespace
}  // namespace portico
