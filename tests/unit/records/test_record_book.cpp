// The book: Ids rise in the order records are added and go on from the store's last one
// when it is opened again; a record is found at once, before its batch is written; the
// counters add up.
#include "records/record_book.h"
#include "records/record_store.h"
#include "tests/unit/records/records_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace portico::records::test {
namespace {

using RecordBook = RecordsTest;

// CardRead(0) leaves the Id to the book, and Add returns the one it gave. The first opening yields
// 1, 2, 3; the second must read 3 from the file and go on with 4. Nothing calls Flush, so the file
// holds all six only because each book writes its queue when the loop body ends.
TEST_F(RecordBook, IdsGoOnFromTheStoresLastOneWhenItIsOpenedAgain) {
  std::vector<std::int64_t> Ids;
  for (int Opening = 0; Opening < 2; ++Opening) {
    TRecordBook Book({File()});
    for (int i = 0; i < 3; ++i) Ids.push_back(Book.Add(CardRead(0)));
  }
  EXPECT_EQ(Ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(RawQuery(File(), "SELECT group_concat(Id) FROM records"), (TRawRows{{"1,2,3,4,5,6"}}));
}

TEST_F(RecordBook, ARecordIsFoundAtOnceWithOrWithoutAStore) {
  // An empty path gives a book without a store, so the same steps run once in memory and once with
  // a file.
  for (const std::string& Path : {std::string(), File()}) {
    SCOPED_TRACE(Path.empty() ? "in memory only" : "with a store");
    TRecordBook Book({Path});
    const std::int64_t Id = Book.Add(CardRead(0));
    const auto Got = Book.Get(Id);
    ASSERT_TRUE(Got);
    // The record went in with Id 0; the Id is the one field the book may change.
    TStoredRecord Expected = CardRead(Id);
    EXPECT_EQ(Fields(*Got), Fields(Expected));
    Book.Flush();
    const TRecordPage Page = Book.Find({});
    ASSERT_EQ(Page.Records.size(), 1u);
    EXPECT_EQ(Page.Records[0].Id, Id);
  }
}

TEST_F(RecordBook, AStoredRecordNoLongerInMemoryIsReadFromTheStore) {
  TRecordBookOptions Options;
  Options.Store_Path = File();
  // With room for one record in memory, the second Add pushes out the first. The Flush before Get
  // matters: only then is the first sure to be in the file.
  Options.Ring_Records = 1;
  TRecordBook Book(Options);
  const std::int64_t First = Book.Add(CardRead(0));
  Book.Add(CardRead(0));
  Book.Flush();
  const auto Got = Book.Get(First);
  ASSERT_TRUE(Got);
  EXPECT_EQ(Got->Record, CardRead(0).Record);
  EXPECT_FALSE(Book.Get(99));
}

TEST_F(RecordBook, CountersAddUp) {
  TRecordBook Book({File()});
  TStoredRecord Undeciphered = CardRead(0);
  Undeciphered.Undeciphered = 1;
  TStoredRecord Plain = CardRead(0);
  Plain.Undeciphered = 0;
  Book.Add(Plain);
  Book.Add(Undeciphered);
  Book.Add(Plain);
  TRejectionRow Refused;
  Refused.Status = 405;
  Book.KeepRejection(Refused);
  Book.Flush();
  const TRecordCounters Counters = Book.Counters();
  EXPECT_EQ(Counters.Answered, 3u);
  EXPECT_EQ(Counters.Rejected, 1u);
  EXPECT_EQ(Counters.Undeciphered, 1u);
  EXPECT_EQ(Counters.Not_Stored, 0u);
  ASSERT_NE(Book.Store(), nullptr);
  EXPECT_EQ(Book.Store()->Stored(), 3u);
}

}  // namespace
}  // namespace portico::records::test
