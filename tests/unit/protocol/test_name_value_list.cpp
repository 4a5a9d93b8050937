/*
 * Checks a list of text lines that doubles as a name=value table: splitting a line at its equals
 * sign, finding a line by name without regard to letter case, and joining the lines into one text.
 * Lines keep the order they were added in, and a lookup reports the zero-based position of the
 * first match, or -1. The list may answer from a scan or from an index, so some tests make many
 * lookups to cover both ways. Others change, copy or move a list after lookups, where a stale
 * index would show as a wrong answer.
 */
#include "protocol/name_value_list.h"
#include "protocol_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace portico {
namespace {

using test::Lines;
using test::T;

TEST(NameValueList, LineSplitsAtItsFirstEqualsSign) {
  struct {
    const char* name;
    Text line;
    bool has_name;
    Text name_part;
    Text value;
  } cases[] = {
      {"pair", u"a=1", true, u"a", u"1"},
      {"second equals belongs to the value", u"a=1=2", true, u"a", u"1=2"},
      {"empty value", u"a=", true, u"a", u""},
      {"empty name", u"=1", true, u"", u"1"},
      {"no equals", u"abc", false, u"", u""},
      {"empty line", u"", false, u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // NameOf gives the empty text both for "=1" and for "abc"; HasName is what tells an empty name
    // from no name.
    EXPECT_EQ(TNameValueList::HasName(c.line), c.has_name);
    EXPECT_EQ(TNameValueList::NameOf(c.line), c.name_part);
    EXPECT_EQ(TNameValueList::ValueOf(c.line), c.value);
  }
}

TEST(NameValueList, LookupIgnoresCaseAndFindsTheFirstLine) {
  // Positions count lines with and without a name: "plain" is 0, so "Card_Id=1" is 1 and "=empty"
  // is 4.
  const TNameValueList List =
      Lines({"plain", "Card_Id=1", "CARD_ID=2", "x=a=b", "=empty", "Blank ="});
  struct {
    const char* name;
    Text lookup;
    std::ptrdiff_t index;
    Text value;
  } cases[] = {
      {"exact case", u"Card_Id", 1, u"1"},
      {"other case finds the first", u"card_id", 1, u"1"},
      {"value keeps later equals signs", u"x", 3, u"a=b"},
      {"line without equals has no name", u"plain", -1, u""},
      {"empty name", u"", 4, u"empty"},
      {"names are not trimmed", u"Blank", -1, u""},
      {"name with its blank", u"blank ", 5, u""},
      {"missing", u"nothing", -1, u""},
      {"a name never holds an equals sign", u"x=a", -1, u""},
  };
  // First answered by scanning, then, once enough lookups have been made, by the index.
  for (const char* Way : {"scan", "index"}) {
    SCOPED_TRACE(Way);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // The position separates a name with an empty value from a missing one: "blank " and
      // "nothing" both give the empty value, but 5 and -1.
      EXPECT_EQ(List.IndexOfName(c.lookup), c.index);
      EXPECT_EQ(List.Values(c.lookup), c.value);
    }
    // The results are dropped, as just the number of lookups matters: it carries the list past its
    // scanning stage before the second round.
    for (int i = 0; i < 200; ++i) List.IndexOfName(u"nothing");
  }
}

TEST(NameValueList, LinesAddedAfterALookupAreFoundToo) {
  TNameValueList List;
  List.AddPair(u"a", u"1");
  // A miss asked before the name exists; it must not be remembered once "B" has been added.
  EXPECT_EQ(List.IndexOfName(u"b"), -1);
  List.AddPair(u"B", u"2");
  List.AddPair(u"a", u"3");
  EXPECT_EQ(List.Values(u"b"), u"2");
  EXPECT_EQ(List.Values(u"A"), u"1");
  // Clear has to forget what earlier lookups built up as well as the lines, or "a" would still be
  // found at 0.
  List.Clear();
  EXPECT_TRUE(List.Empty());
  EXPECT_EQ(List.IndexOfName(u"a"), -1);
  List.AddPair(u"a", u"4");
  EXPECT_EQ(List.Values(u"a"), u"4");
}

TEST(NameValueList, KeepsOrderRepeatsAndEmptyLinesAndJoinsWithCrLf) {
  TNameValueList List;
  List.Add(u"one");
  List.Add(u"");
  List.Add(u"one");
  List.AddPair(u"k", u"v");
  ASSERT_EQ(List.Count(), 4U);
  EXPECT_EQ(List[1], u"");
  EXPECT_EQ(List[3], u"k=v");
  // The last line gets its CR LF too, and the empty second line shows as two breaks in a row. A
  // list without lines gives no text at all, not a lone break.
  EXPECT_EQ(List.JoinedText(), u"one\r\n\r\none\r\nk=v\r\n");
  EXPECT_EQ(TNameValueList().JoinedText(), u"");
}

TEST(NameValueList, ManyNamesAreEachFoundAtTheirOwnLine) {
  TNameValueList List;
  for (int i = 0; i < 5000; ++i) List.AddPair(T("Name" + std::to_string(i)), T(std::to_string(i)));
  for (int i = 0; i < 5000; i += 7) {
    // The loop samples every seventh name, and ASSERT stops it at the first wrong position instead
    // of reporting hundreds.
    ASSERT_EQ(List.IndexOfName(T("NAME" + std::to_string(i))), i);
  }
}

// Prefix followed by the number, as text.
Text Numbered(const char* Prefix, int Number) {
  std::string S = Prefix;
  S += std::to_string(Number);
  return T(S);
}

TEST(NameValueList, AddsAPairOnlyUnderANewNameBeforeAndAfterIndexing) {
  // A short list answers by scanning; a long one that has been asked many names is
  // indexed. Both must keep the first line of a name and refuse the others.
  for (const int Size : {3, 3000}) {
    SCOPED_TRACE(Size);
    TNameValueList List;
    for (int i = 0; i < Size; ++i) List.AddPair(Numbered("n", i), u"old");
    for (int i = 0; i < Size; ++i) ASSERT_EQ(List.IndexOfName(Numbered("N", i)), i);

    EXPECT_FALSE(List.AddPairIfNewName(u"N0", u"new"));
    EXPECT_TRUE(List.AddPairIfNewName(u"Fresh", u"1"));
    EXPECT_FALSE(List.AddPairIfNewName(u"fRESH", u"2"));
    // "Fresh" is the one pair accepted, so the count grows by one. With Size 3 it sits at position
    // 3, and "later" below lands at 4.
    EXPECT_EQ(List.Count(), static_cast<std::size_t>(Size) + 1);
    EXPECT_EQ(List.Values(u"n0"), u"old");
    EXPECT_EQ(List.Values(u"fresh"), u"1");
    List.AddPair(u"later", u"3");
    EXPECT_EQ(List.IndexOfName(u"LATER"), Size + 1);
  }
}

TEST(NameValueList, CopiesAndMovesOfAnIndexedListAnswerOnTheirOwn) {
  TNameValueList List;
  for (int i = 0; i < 2000; ++i) List.AddPair(Numbered("k", i), Numbered("", i));
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(List.IndexOfName(Numbered("K", i)), i);

  // The source has been asked 2000 names by now. Clearing it next shows whether the copy leans on
  // the source's lines or index.
  TNameValueList Copy = List;
  List.Clear();
  EXPECT_EQ(Copy.Values(u"k1999"), u"1999");
  EXPECT_EQ(List.IndexOfName(u"k1999"), -1);

  TNameValueList Moved = std::move(Copy);
  EXPECT_EQ(Moved.Values(u"K5"), u"5");
  // Copy was moved from above; assigning to it must make it a complete list again, and one that
  // the pair added to Moved does not reach.
  Copy = Moved;
  Moved.AddPair(u"extra", u"x");
  EXPECT_EQ(Copy.IndexOfName(u"extra"), -1);
  EXPECT_EQ(Moved.Values(u"EXTRA"), u"x");
}

}  // namespace
}  // namespace portico
