/*
 * Checks a container that keeps lines of text apart without relying on a separator character, so a
 * line may be empty or hold line breaks itself. Lines can be added, joined from parts or widened
 * from bytes, and taken off again at the end.
 */
#include "text/line_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace portico {
namespace {

TEST(LineStore, KeepsEveryLineAsAddedEmptyOnesAndSeparatorsIncluded) {
  TLineStore Store;
  // Nine lines follow, more than either number here, so a reservation is no limit.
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
  // Both stores hold the characters ab in two lines; they differ just in where the first line
  // ends.
  EXPECT_NE((TLineStore{u"ab", u""}), (TLineStore{u"a", u"b"}));
  EXPECT_NE((TLineStore{u""}), TLineStore{});
  EXPECT_EQ((TLineStore{u"a", u"b"}), (TLineStore{u"a", u"b"}));
}

}  // namespace
}  // namespace portico
