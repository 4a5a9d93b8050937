// The page's filters asked of the same records in memory (TRecordRing, through Matches)
// and in the store's file (through its SQL): both give the same Ids, the ones each case
// expects, and page alike with Before_Id and More.
#include "records/record_ring.h"
#include "records/record_store.h"
#include "tests/unit/records/records_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace portico::records::test {
namespace {

using TIds = std::vector<std::int64_t>;

// Just longer than the long needles below: a few places to look for them.
const std::string Long_Value(50005, 'y');

// Starts from CardRead, so the fields not passed here are alike in all these records and cannot be
// what tells two of them apart.
TStoredRecord Rec(std::int64_t Id, std::uint32_t Device, std::string Session, std::string Card,
                  std::uint32_t Type, std::string Peer, std::string Time, std::string Params) {
  TStoredRecord R = CardRead(Id);
  R.Device_Id = Device;
  R.Session_Id = std::move(Session);
  R.Card_Id = std::move(Card);
  R.Message_Type = Type;
  R.Peer_Address = std::move(Peer);
  R.Time_Received = std::move(Time);
  R.User_Params = std::move(Params);
  return R;
}

// Near misses stand side by side: card "4411" and "04411", session "S-1" and "s-1", times one
// millisecond apart. Id 10 has the same time as Id 3 yet is expected first, which shows that pages
// are ordered by Id and not by time received. The expected lists below depend on these values, so
// a changed record means going through every case again.
std::vector<TStoredRecord> Records() {
  return {
      Rec(1, 7, "S-1", "4411", 3, "127.0.0.1", "2026-12-15T09:00:00.000Z", R"([["door","Main"]])"),
      Rec(2, 7, "S-1", "04411", 3, "127.0.0.1", "2026-12-15T09:05:00.000Z", R"([["door","main"]])"),
      Rec(3, 8, "s-1", "4411", 4, "::1", "2026-12-15T09:10:00.000Z", R"([["rate","100%"]])"),
      Rec(4, 8, "S-2", "18446744073709551615", 4, "::1", "2026-12-15T09:10:00.001Z",
          R"([["a_b","x"]])"),
      Rec(5, 7, "S-2", "", 5, "192.168.1.20", "2026-12-15T09:15:00.000Z",
          R"([["path","C:\\doors"]])"),
      Rec(6, 9, "", "4411", 5, "127.0.0.1", "2026-12-15T10:00:00.000Z", R"([["kapı","Giriş"]])"),
      Rec(7, 9, "", "", 0, "127.0.0.1", "2026-12-15T10:30:00.000Z", R"([["KAPI","abX"]])"),
      Rec(8, 7, "S-1", "", 3, "127.0.0.1", "2026-12-15T11:00:00.000Z", "[]"),
      Rec(9, 0, "", "", 0, "127.0.0.1", "2026-12-16T00:00:00.000Z", ""),
      // Added last but received earlier: its reply left after the others.
      Rec(10, 7, "S-1", "4411", 3, "::1", "2026-12-15T09:10:00.000Z",
          R"([["blob",")" + Long_Value + R"("]])"),
  };
}

struct TFilterCase {
  const char* Name;
  // Changes a filter the test has already prepared, so a case names only the conditions it is
  // about.
  std::function<void(TRecordFilter&)> Set;
  TIds Expected;
};

const TFilterCase Filter_Cases[] = {
    {"no filter", [](TRecordFilter&) {}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
    {"device", [](TRecordFilter& F) { F.Device_Id = 7; }, {10, 8, 5, 2, 1}},
    {"device 0 is a device", [](TRecordFilter& F) { F.Device_Id = 0; }, {9}},
    {"session: the whole of it", [](TRecordFilter& F) { F.Session_Id = "S-1"; }, {10, 8, 2, 1}},
    {"session: a prefix, letter case as sent",
     [](TRecordFilter& F) { F.Session_Id = "S-"; },
     {10, 8, 5, 4, 2, 1}},
    {"session: a lower-case prefix", [](TRecordFilter& F) { F.Session_Id = "s"; }, {3}},
    {"session: longer than any", [](TRecordFilter& F) { F.Session_Id = "S-10"; }, {}},
    {"a session with SQL in it: a value like any other",
     [](TRecordFilter& F) { F.Session_Id = "'); drop table records;--"; },
     {}},
    {"empty session: every record",
     [](TRecordFilter& F) { F.Session_Id = ""; },
     {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
    {"card: text, not a number", [](TRecordFilter& F) { F.Card_Id = "4411"; }, {10, 6, 3, 1}},
    {"card beyond 64-bit integers",
     [](TRecordFilter& F) { F.Card_Id = "18446744073709551615"; },
     {4}},
    {"message type", [](TRecordFilter& F) { F.Message_Type = 4; }, {4, 3}},
    {"peer address", [](TRecordFilter& F) { F.Peer_Address = "::1"; }, {10, 4, 3}},
    {"from: inclusive",
     [](TRecordFilter& F) { F.From = "2026-12-15T09:10:00.000Z"; },
     {10, 9, 8, 7, 6, 5, 4, 3}},
    {"to: exclusive", [](TRecordFilter& F) { F.To = "2026-12-15T09:10:00.000Z"; }, {2, 1}},
    {"from a prefix to the next millisecond",
     [](TRecordFilter& F) {
       F.From = "2026-12-15T09:10";
       F.To = "2026-12-15T09:10:00.001Z";
     },
     {10, 3}},
    {"from an hour", [](TRecordFilter& F) { F.From = "2026-12-15T10"; }, {9, 8, 7, 6}},
    {"to a day", [](TRecordFilter& F) { F.To = "2026-12-16"; }, {10, 8, 7, 6, 5, 4, 3, 2, 1}},
    {"text", [](TRecordFilter& F) { F.Text = "door"; }, {5, 2, 1}},
    {"text: ASCII letters of either case", [](TRecordFilter& F) { F.Text = "MAIN"; }, {2, 1}},
    {"text: % is a character", [](TRecordFilter& F) { F.Text = "0%"; }, {3}},
    {"text: % is no wildcard", [](TRecordFilter& F) { F.Text = "r%e"; }, {}},
    {"text: _ is a character", [](TRecordFilter& F) { F.Text = "a_b"; }, {4}},
    {"text: _ is no wildcard", [](TRecordFilter& F) { F.Text = "d_or"; }, {}},
    {"text: a backslash", [](TRecordFilter& F) { F.Text = "\\d"; }, {5}},
    {"text: a backslash before %", [](TRecordFilter& F) { F.Text = "\\%"; }, {}},
    {"text: ASCII folds, dotless i does not", [](TRecordFilter& F) { F.Text = "kapi"; }, {7}},
    {"text: non-ASCII compared as is", [](TRecordFilter& F) { F.Text = "KAPı"; }, {6}},
    {"text: no folding beyond ASCII", [](TRecordFilter& F) { F.Text = "GİRİŞ"; }, {}},
    {"text: in the Session_Id too, either case", [](TRecordFilter& F) { F.Text = "s-2"; }, {5, 4}},
    {"text: inside a Session_Id", [](TRecordFilter& F) { F.Text = "-1"; }, {10, 8, 3, 2, 1}},
    {"text: empty matches all",
     [](TRecordFilter& F) { F.Text = ""; },
     {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
    {"text: not in empty parameters",
     [](TRecordFilter& F) { F.Text = "["; },
     {10, 8, 7, 6, 5, 4, 3, 2, 1}},
    {"text longer than a LIKE pattern may be",
     [](TRecordFilter& F) { F.Text = "Y" + std::string(49999, 'y'); },
     {10}},
    {"long text with a % in it",
     [](TRecordFilter& F) { F.Text = "%" + std::string(49999, 'y'); },
     {}},
    {"every filter at once",
     [](TRecordFilter& F) {
       F.Device_Id = 7;
       F.Session_Id = "S-1";
       F.Card_Id = "4411";
       F.Message_Type = 3;
       F.Peer_Address = "::1";
       F.From = "2026-12-15T09";
       F.To = "2026-12-15T10";
       F.Text = "BLOB";
     },
     {10}},
    {"before an Id", [](TRecordFilter& F) { F.Before_Id = 5; }, {4, 3, 2, 1}},
    {"before an Id, with a filter",
     [](TRecordFilter& F) {
       F.Before_Id = 5;
       F.Device_Id = 7;
     },
     {2, 1}},
    {"before the first Id", [](TRecordFilter& F) { F.Before_Id = 1; }, {}},
};

// Keeps the order of the page, so comparing the result with a list checks the sorting as well as
// the selection.
TIds Ids(const TRecordPage& Page) {
  TIds Ids;
  for (const auto& R : Page.Records) Ids.push_back(R.Id);
  return Ids;
}

// The same records in memory and in a store's file.
class RecordQuery : public RecordsTest {
 protected:
  using TFind = std::function<TRecordPage(const TRecordFilter&)>;

  // Fills both sources from the same records. This name hides the fixture's Keep() that makes a
  // reporter, so tests of this class reach that one only as RecordsTest::Keep().
  void Keep(const std::vector<TStoredRecord>& Kept) {
    Ring = std::make_unique<TRecordRing>(100000, std::size_t{1} << 30);
    Store = std::make_unique<TRecordStore>(TRecordStoreOptions{File()});
    for (const auto& R : Kept) {
      auto Shared = std::make_shared<const TStoredRecord>(R);
      Ring->Add(Shared);
      Store->Add(Shared);
    }
    // The store writes on a thread of its own, so the queries wait until the rows are handed over;
    // otherwise a result could depend on how far that thread had got.
    Store->Flush();
  }

  std::vector<std::pair<const char*, TFind>> Sources() {
    // Both functions look up Ring and Store through the fixture when they are called, so Keep has
    // to run before either is used.
    return {{"in memory", [this](const TRecordFilter& F) { return Ring->Find(F); }},
            {"in the store", [this](const TRecordFilter& F) { return Store->Find(F); }}};
  }

  // Each case's filter asked of every source: the Ids it expects, on one page.
  template <std::size_t N>
  void ExpectEverywhere(const TFilterCase (&Cases)[N]) {
    for (const auto& C : Cases) {
      SCOPED_TRACE(C.Name);
      TRecordFilter Filter;
      // Set before the case is applied, so the case may still change it. The largest page leaves
      // room for every match of these small tables, which is why More has to be false below.
      Filter.Limit = Max_Page_Records;
      C.Set(Filter);
      for (const auto& [Source, Find] : Sources()) {
        SCOPED_TRACE(Source);
        const TRecordPage Page = Find(Filter);
        EXPECT_EQ(Ids(Page), C.Expected);
        EXPECT_FALSE(Page.More);
      }
    }
  }

  std::unique_ptr<TRecordRing> Ring;
  std::unique_ptr<TRecordStore> Store;
};

TEST_F(RecordQuery, EachFilterFindsTheSameRecordsInMemoryAndInTheStore) {
  Keep(Records());
  ExpectEverywhere(Filter_Cases);
}

// Texts holding the bytes that SQL treats apart from others (a NUL ends a C string, "%",
// "_" and "\\" are LIKE's, bytes that are not UTF-8 are read as part of a character) or
// that compare differently as signed and unsigned chars: a filter is the same bytes, in
// every field.
std::vector<TStoredRecord> Byte_Records() {
  using namespace std::string_literals;
  const std::string Time = "2026-12-15T09:00:00.000Z";
  return {
      Rec(1, 7, "S", "1", 3, "127.0.0.1", Time, "a\0b"s),
      Rec(2, 7, "S", "1", 3, "127.0.0.1", Time,
          "a\xff"
          "b"),
      Rec(3, 7, "S", "1", 3, "127.0.0.1", Time, "x\xc3\xa9y"),  // "xéy"
      Rec(4, 7, "S", "1", 3, "127.0.0.1", Time, R"(50%_off\n)"),
      Rec(5, 7, "S", "1", 3, "127.0.0.1", Time, "ABC"),
      Rec(6, 7, "S", "1", 3, "127.0.0.1", Time, "\xc3"),  // the start of a character only
      Rec(7, 7, "S\0a"s, "\xff", 3, "::1\0"s, "2026-12-15T09\0"s, "[]"),
      Rec(8, 7, "s", "\xfe", 3, "::1", "\xff", "[]"),
      Rec(9, 7, "%_x", "1", 3, "127.0.0.1", Time, "[]"),
      Rec(10, 7, "\xc5\x9f\xff\xff", "1", 3, "127.0.0.1", Time, "[]"),  // "ş" and two 0xff
      Rec(11, 7, "\xc5\x9f\xff\xffz", "1", 3, "127.0.0.1", Time, "[]"),
      Rec(12, 7, "\xc5\xa0", "1", 3, "127.0.0.1", Time, "[]"),  // the next letter, "Š"
      Rec(13, 7, "\xff\xff", "1", 3, "127.0.0.1", Time, "[]"),
  };
}

TEST_F(RecordQuery, EachByteOfAFilterIsTheSameInMemoryAndInTheStore) {
  using namespace std::string_literals;
  const TFilterCase Cases[] = {
      {"text: a NUL, in the parameters and the Session_Id",
       [](TRecordFilter& F) { F.Text = "\0"s; },
       {7, 1}},
      {"text: bytes around a NUL", [](TRecordFilter& F) { F.Text = "A\0B"s; }, {1}},
      {"text: after a NUL", [](TRecordFilter& F) { F.Text = "\0x"s; }, {}},
      {"text: a byte that is no UTF-8", [](TRecordFilter& F) { F.Text = "\xff"; }, {13, 11, 10, 2}},
      {"text: around a byte that is no UTF-8",
       [](TRecordFilter& F) {
         F.Text =
             "A\xff"
             "B";
       },
       {2}},
      {"text: the first byte of a character", [](TRecordFilter& F) { F.Text = "\xc3"; }, {6, 3}},
      {"text: the last byte of a character", [](TRecordFilter& F) { F.Text = "\xa9Y"; }, {3}},
      {"text: a character whole", [](TRecordFilter& F) { F.Text = "\xc3\xa9"; }, {3}},
      {"text: a character's capital is another", [](TRecordFilter& F) { F.Text = "\xc3\x89"; }, {}},
      {"text: %", [](TRecordFilter& F) { F.Text = "%"; }, {9, 4}},
      {"text: _", [](TRecordFilter& F) { F.Text = "_"; }, {9, 4}},
      {"text: a backslash", [](TRecordFilter& F) { F.Text = "\\"; }, {4}},
      {"text: % _ and backslash, either case",
       [](TRecordFilter& F) { F.Text = R"(0%_OFF\N)"; },
       {4}},
      {"text: % matches no text", [](TRecordFilter& F) { F.Text = "a%b"; }, {}},
      {"text: _ matches no byte", [](TRecordFilter& F) { F.Text = "a_b"; }, {}},
      {"text: letters of either case", [](TRecordFilter& F) { F.Text = "aBc"; }, {5}},
      {"text: one letter everywhere", [](TRecordFilter& F) { F.Text = "b"; }, {5, 2, 1}},
      {"session: a NUL and what follows", [](TRecordFilter& F) { F.Session_Id = "S\0a"s; }, {7}},
      {"session: a prefix up to a NUL", [](TRecordFilter& F) { F.Session_Id = "S\0"s; }, {7}},
      {"session: case", [](TRecordFilter& F) { F.Session_Id = "s"; }, {8}},
      {"session: % is no wildcard", [](TRecordFilter& F) { F.Session_Id = "%"; }, {9}},
      {"session: _ is no wildcard", [](TRecordFilter& F) { F.Session_Id = "_"; }, {}},
      {"session: % and _ as themselves", [](TRecordFilter& F) { F.Session_Id = "%_"; }, {9}},
      {"session: a non-ASCII letter",
       [](TRecordFilter& F) { F.Session_Id = "\xc5\x9f"; },
       {11, 10}},
      {"session: a non-ASCII letter's capital is another",
       [](TRecordFilter& F) { F.Session_Id = "\xc5\x9e"; },
       {}},
      {"session: a prefix ending in 0xff",
       [](TRecordFilter& F) { F.Session_Id = "\xc5\x9f\xff"; },
       {11, 10}},
      {"session: a prefix ending in two 0xff",
       [](TRecordFilter& F) { F.Session_Id = "\xc5\x9f\xff\xff"; },
       {11, 10}},
      {"session: the first byte of a character",
       [](TRecordFilter& F) { F.Session_Id = "\xc5"; },
       {12, 11, 10}},
      {"session: 0xff bytes only", [](TRecordFilter& F) { F.Session_Id = "\xff"; }, {13}},
      {"card: a byte that is no UTF-8", [](TRecordFilter& F) { F.Card_Id = "\xff"; }, {7}},
      {"peer: a NUL", [](TRecordFilter& F) { F.Peer_Address = "::1\0"s; }, {7}},
      {"peer: without the NUL", [](TRecordFilter& F) { F.Peer_Address = "::1"; }, {8}},
      {"from: bytes above 0x7f sort last", [](TRecordFilter& F) { F.From = "\x80"; }, {8}},
      {"to: a NUL sorts first", [](TRecordFilter& F) { F.To = "2026-12-15T09\x01"; }, {7}},
      {"from a NUL",
       [](TRecordFilter& F) { F.From = "2026-12-15T09\0"s; },
       {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  Keep(Byte_Records());
  ExpectEverywhere(Cases);
}

TEST_F(RecordQuery, APageRowHoldsEveryFieldOfItsRecordsRow) {
  Keep(Records());
  TRecordFilter Filter;
  Filter.Card_Id = "04411";
  for (const auto& [Source, Find] : Sources()) {
    SCOPED_TRACE(Source);
    const TRecordPage Page = Find(Filter);
    ASSERT_EQ(Page.Records.size(), 1u);
    EXPECT_EQ(RowFields(Page.Records[0]), RowFields(Records()[1]));
  }
}

// Walks the pages of Filter, each asked before the last Id of the one before.
std::vector<TIds> Pages(const std::function<TRecordPage(const TRecordFilter&)>& Find,
                        TRecordFilter Filter) {
  std::vector<TIds> Pages;
  for (;;) {
    const TRecordPage Page = Find(Filter);
    Pages.push_back(Ids(Page));
    // An empty page has no last Id to go on from. The bound on the count ends the walk if More
    // never turns false: the longest list expected here has four pages, and the walk gives up
    // after 21.
    if (!Page.More || Page.Records.empty() || Pages.size() > 20) return Pages;
    // Ids fall along a page, so the last is the lowest. As Before_Id is exclusive, the next page
    // begins just below it: after 10, 9, 8 comes 7, with nothing repeated or skipped.
    Filter.Before_Id = Page.Records.back().Id;
  }
}

TEST_F(RecordQuery, PagesFollowOneAnotherUntilNoMoreMatch) {
  Keep(Records());
  struct {
    const char* Name;
    std::function<void(TRecordFilter&)> Set;
    std::vector<TIds> Expected;
  } Cases[] = {
      {"three a page",
       [](TRecordFilter& F) { F.Limit = 3; },
       {{10, 9, 8}, {7, 6, 5}, {4, 3, 2}, {1}}},
      {"two a page, one device",
       [](TRecordFilter& F) {
         F.Limit = 2;
         F.Device_Id = 7;
       },
       {{10, 8}, {5, 2}, {1}}},
      {"a page just as long as the matches: no more",
       [](TRecordFilter& F) {
         // Device 7 has exactly five records. If More were true for a page that is merely full,
         // the walk would add an empty second page and the lists would differ.
         F.Limit = 5;
         F.Device_Id = 7;
       },
       {{10, 8, 5, 2, 1}}},
      {"a limit of 0 asks for one",
       [](TRecordFilter& F) {
         // A limit of 0 must still make progress: the two records of device 8 come one to a page,
         // not as an empty page.
         F.Limit = 0;
         F.Device_Id = 8;
       },
       {{4}, {3}}},
      {"nothing matches", [](TRecordFilter& F) { F.Device_Id = 1; }, {{}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRecordFilter Filter;
    C.Set(Filter);
    for (const auto& [Source, Find] : Sources()) {
      SCOPED_TRACE(Source);
      // Pages takes the filter by value, so the Before_Id it moves along for one source does not
      // carry over to the next.
      EXPECT_EQ(Pages(Find, Filter), C.Expected);
    }
  }
}

// One record more than a page may hold is the least that shows both the cut and More being true.
// The page starts at the highest Id, Max_Page_Records + 1, and leaves out only Id 1.
TEST_F(RecordQuery, APageHoldsAtMostMaxPageRecords) {
  std::vector<TStoredRecord> Many;
  for (std::int64_t Id = 1; Id <= static_cast<std::int64_t>(Max_Page_Records) + 1; ++Id)
    Many.push_back(CardRead(Id));
  Keep(Many);
  TRecordFilter Filter;
  // Asks for more than a page may hold; the limit is lowered to Max_Page_Records, not refused.
  Filter.Limit = 100000;
  for (const auto& [Source, Find] : Sources()) {
    SCOPED_TRACE(Source);
    const TRecordPage Page = Find(Filter);
    // Stops the test when the size is wrong, because front() below needs a page that is not empty.
    ASSERT_EQ(Page.Records.size(), Max_Page_Records);
    EXPECT_EQ(Page.Records.front().Id, static_cast<std::int64_t>(Max_Page_Records) + 1);
    EXPECT_TRUE(Page.More);
  }
}

}  // namespace
}  // namespace portico::records::test
