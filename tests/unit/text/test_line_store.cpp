/*
 * Checks a store that keeps lines of UTF-16 text in order, and an appender that hands out places
 * in that store to be written directly. Stores built by different calls are compared as whole
 * objects or against a plain vector, so a lost line boundary shows as surely as a lost character.
 * The appender lives in an inner block, and the store is read after that block has ended.
 */
#include "text/line_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace portico {
namespace {

TEST(LineStore, KeepsEveryLineAsAddedEmptyOnesAndSeparatorsIncluded) {
  TLineStore Store;
  // Both numbers are outgrown below, by 9 lines and 15 characters: a reservation is no limit.
  Store.Reserve(8, 4);
  for (TextView Line : {u"", u"a=1", u"", u"\r\n", u"=", u"", u"x&y"}) Store.Add(Line);
  Store.AddJoined({u"n", u"=", u"v"});
  Store.AddWidened("k=\xE7");  // each byte the character of its code
  const std::vector<Text> Expected = {u"", u"a=1", u"",    u"\r\n",    u"=",
                                      u"", u"x&y", u"n=v", u"k=\u00E7"};
  EXPECT_EQ(Store.Lines(), Expected);
  ASSERT_EQ(Store.Count(), Expected.size());
  std::size_t i = 0;
  for (TextView Line : Store) EXPECT_EQ(Line, Expected[i++]);
  EXPECT_EQ(i, Expected.size());
}

TEST(LineStore, RemovingTheLastLineLeavesTheOthers) {
  TLineStore Store{u"a", u"bb", u"ccc"};
  Store.RemoveLast();
  EXPECT_EQ(Store, (TLineStore{u"a", u"bb"}));
  Store.Add(u"d");
  // The new line has to begin where "bb" ends, with nothing of the removed "ccc" in it.
  EXPECT_EQ(Store, (TLineStore{u"a", u"bb", u"d"}));
  Store.RemoveLast();
  Store.RemoveLast();
  Store.RemoveLast();
  Store.RemoveLast();  // on an empty store: nothing
  EXPECT_TRUE(Store.Empty());
  Store.Add(u"");
  EXPECT_EQ(Store.Count(), 1U);
}

TEST(LineStore, EqualityComparesLinesNotJustTheirCharacters) {
  // Both sides hold the characters "ab" in two lines; they differ in where the first line ends.
  EXPECT_NE((TLineStore{u"ab", u""}), (TLineStore{u"a", u"b"}));
  EXPECT_NE((TLineStore{u""}), TLineStore{});
  EXPECT_EQ((TLineStore{u"a", u"b"}), (TLineStore{u"a", u"b"}));
}

// Lines written in place after the ones a store holds: room too large leaves nothing
// behind, room too small grows, and the store equals one built line by line.
TEST(LineAppender, AddsLinesWrittenInPlaceWhateverTheRoom) {
  const std::vector<Text> Added = {u"k=v", u"", u"longer line", u"=", u"\u00E7"};
  for (const std::size_t Room :
       {std::size_t{0}, std::size_t{3}, std::size_t{17}, std::size_t{64}}) {
    SCOPED_TRACE(Room);
    TLineStore Store{u"first", u""};
    {
      TLineAppender Append(Store, Room);
      for (const Text& Line : Added) std::copy(Line.begin(), Line.end(), Append.Next(Line.size()));
    }
    TLineStore Expected{u"first", u""};
    for (const Text& Line : Added) Expected.Add(Line);
    EXPECT_EQ(Store, Expected);
    // "first" has 5 characters, and the added lines have 3 + 0 + 11 + 1 + 1 = 16.
    EXPECT_EQ(Store.Chars(), 5U + 16U);
    Store.Add(u"after");
    EXPECT_EQ(Store[Store.Count() - 1], u"after");
  }
}

TEST(LineAppender, LeavesTheStoreAsItWasWhenNothingIsAdded) {
  TLineStore Store{u"a", u"b"};
  { const TLineAppender Append(Store, 100); }
  EXPECT_EQ(Store, (TLineStore{u"a", u"b"}));
  EXPECT_EQ(Store.Chars(), 2U);
}

}  // namespace
}  // namespace portico
