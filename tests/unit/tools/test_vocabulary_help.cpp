/*
 * Searches the text that VocabularyHelp() returns for each long name followed by one space and its
 * short name, and for five numbered message types, then measures its lines against eighty bytes.
 */
#include "protocol/vocabulary.h"
#include "tools/device/vocabulary_help.h"

#include <gtest/gtest.h>

#include <string>

namespace portico::tools {
namespace {

TEST(VocabularyHelp, ListsEveryFieldBesideItsShortName) {
  const std::string Help = VocabularyHelp();
  for (const TParamName& Entry : ParamNames) {
    const std::string Pair = ToUtf8(Entry.Long_Name) + " " + ToUtf8(Entry.Short_Name);
    SCOPED_TRACE(Pair);
    EXPECT_NE(Help.find(Pair), std::string::npos) << Help;
  }
}

TEST(VocabularyHelp, ListsEachMessageTypeByItsNumber) {
  const std::string Help = VocabularyHelp();
  // The space after each name ends it, so a longer name that only begins the same way does not
  // match.
  for (const char* Line : {"  0  None ", "  1  Read_Card ", "  2  I_Am_Here ", "  3  Log_Record ",
                           "  4  Completed "}) {
    SCOPED_TRACE(Line);
    EXPECT_NE(Help.find(Line), std::string::npos) << Help;
  }
}

TEST(VocabularyHelp, FitsAnEightyColumnTerminal) {
  const std::string Help = VocabularyHelp();
  std::size_t Start = 0;
  while (Start < Help.size()) {
    const std::size_t End = Help.find('\n', Start);
    const std::string Line = Help.substr(Start, End - Start);
    // size() counts bytes and the newline is already left out.
    EXPECT_LE(Line.size(), 80u) << Line;
    Start = End + 1;
  }
}

}  // namespace
}  // namespace portico::tools
