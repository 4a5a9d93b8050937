/*
 * Runs a table of UTF-8 command texts through CheckCommandText and compares both the reason it
 * returns and the text it hands back. An empty reason means the command was accepted. The rows sit
 * at the edges of the rules: 4096 and 4097 characters, line breaks and NUL, letters inside and
 * outside ISO-8859-9, and broken UTF-8. Positions in the reasons count characters from 1.
 */
#include "commands/command_text.h"

#include <gtest/gtest.h>

#include <string>

namespace portico::commands {
namespace {

TEST(CommandText, RefusesWhatCannotGoOutAsOneLineOfLatin5) {
  struct TCase {
    const char* Name;
    // A std::string and not a pointer, because one row holds a NUL: "A\0B" needs its length of 3
    // given, or it would end after the A.
    std::string Command;
    std::string Reason;  // empty: accepted
  };
  const TCase Cases[] = {
      {"plain ASCII", "OPEN 1", ""},
      {"Turkish letters", "ĞÜŞİÖÇ ğüşıöç", ""},
      {"Latin-1 letters Latin-5 keeps", "café àéîõü ß", ""},
      {"a tab is not a line break", "A\tB", ""},
      {"exactly 4096 characters", std::string(4096, 'x'), ""},
      {"4096 two-byte characters",
       [] {
         std::string S;
         // Each ş takes two bytes, so the row is 8192 bytes long and still accepted: the limit
         // counts characters, not bytes.
         for (int i = 0; i < 4096; ++i) S += "ş";
         return S;
       }(),
       ""},
      {"euro sign", "OPEN €",
       "the command holds a character ISO-8859-9 cannot carry: U+20AC at character 6"},
      {"check mark first", "✓ done",
       "the command holds a character ISO-8859-9 cannot carry: U+2713 at character 1"},
      {"Icelandic letter Latin-5 traded away", "aÐ",
       "the command holds a character ISO-8859-9 cannot carry: U+00D0 at character 2"},
      {"a character beyond the BMP counts once", "😀x€",
       "the command holds a character ISO-8859-9 cannot carry: U+1F600 at character 1"},
      {"after a character beyond the BMP", "ğ€",
       "the command holds a character ISO-8859-9 cannot carry: U+20AC at character 2"},
      {"CR", "OPEN\r1", "the command is not one line: a CR at character 5"},
      {"LF", "OPEN 1\n", "the command is not one line: an LF at character 7"},
      {"NUL", std::string("A\0B", 3), "the command is not one line: a NUL at character 2"},
      {"4097 characters", std::string(4097, 'x'), "the command is longer than 4096 characters"},
      {"empty", "", "the command is empty"},
      {"not UTF-8", "OPEN \xDD", "the command is not UTF-8"},
      {"a surrogate written in UTF-8", "\xED\xA0\x80", "the command is not UTF-8"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Starts with old text, so a refusal that left the output untouched would fail the check for
    // empty below.
    Text Command = u"stale";
    EXPECT_EQ(CheckCommandText(Case.Command, Command), Case.Reason);
    if (Case.Reason.empty())
      EXPECT_EQ(Command, FromUtf8(Case.Command));
    else
      EXPECT_TRUE(Command.empty());
  }
}

}  // namespace
}  // namespace portico::commands
