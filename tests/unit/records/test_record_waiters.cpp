// The waiter registry: a wait ends with the first record told above its Id that passes
// its filters, once; a wait removed (its client went) hears nothing; the cap refuses one
// more; the book tells it of every record it adds.
#include "records/record_book.h"
#include "records/record_waiters.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace portico::records {
namespace {

// Drives the registry with small records built by hand and callbacks that note what they hear. Add
// takes a filter, the Id to start above and a callback, and returns a number to give to Remove, or
// 0 when it refuses the wait. Tell is checked right after it returns, with no waiting, so the
// callbacks must have run by then. The first two tests choose the Ids themselves; in the last the
// book gives them and does the telling.
std::shared_ptr<const TStoredRecord> Record(std::int64_t Id, std::uint32_t Device_Id,
                                            std::uint32_t Message_Type = 1,
                                            std::string Params = "[]") {
  auto Made = std::make_shared<TStoredRecord>();
  Made->Id = Id;
  Made->Device_Id = Device_Id;
  Made->Message_Type = Message_Type;
  Made->User_Params = std::move(Params);
  return Made;
}

TEST(RecordWaiters, AWaitEndsWithTheFirstRecordAboveItsIdThatMatches) {
  struct {
    const char* Name;
    TRecordFilter Filter;
    std::int64_t After;
    // Empty when none of the four records ends the wait, which must then still be registered.
    std::optional<std::int64_t> Answered;  // of the records told below
  } Cases[] = {
      {"any record above 0", {}, 0, 1},
      {"only above its Id", {}, 2, 3},
      {"a device",
       [] {
         TRecordFilter F;
         F.Device_Id = 8;
         return F;
       }(),
       0, 2},
      {"a device and a type",
       [] {
         TRecordFilter F;
         // Both conditions must hold: record 1 is of device 7 but type 1, record 2 of device 8, so
         // 3 is the first to pass.
         F.Device_Id = 7;
         F.Message_Type = 2;
         return F;
       }(),
       0, 3},
      {"a text, either case",
       [] {
         TRecordFilter F;
         F.Text = "FRONT";
         return F;
       }(),
       0, 4},
      {"a device never told",
       [] {
         TRecordFilter F;
         F.Device_Id = 9;
         return F;
       }(),
       0, std::nullopt},
      {"above every record", {}, 4, std::nullopt},
  };
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRecordWaiters Waiters;
    std::vector<std::int64_t> Heard;
    ASSERT_NE(Waiters.Add(C.Filter, C.After,
                          [&Heard](const TRecordWaiters::TShared& R) { Heard.push_back(R->Id); }),
              0u);
    Waiters.Tell(Record(1, 7));
    Waiters.Tell(Record(2, 8));
    Waiters.Tell(Record(3, 7, 2));
    Waiters.Tell(Record(4, 7, 1, R"([["door","front"]])"));
    if (C.Answered) {
      // All four records are told even after a match. With no filter above 0, records 2 to 4 would
      // match as well, so a wait that outlived its first answer would show as more than {1}.
      EXPECT_EQ(Heard, std::vector<std::int64_t>{*C.Answered}) << "once, with the first";
      EXPECT_EQ(Waiters.Size(), 0u);
    } else {
      EXPECT_TRUE(Heard.empty());
      EXPECT_EQ(Waiters.Size(), 1u);
    }
  }
}

TEST(RecordWaiters, AWaitRemovedHearsNothingAndTheCapRefusesOneMore) {
  TRecordWaiters Waiters(2);
  int Heard = 0;
  const auto Count = [&Heard](const TRecordWaiters::TShared&) { ++Heard; };
  const std::uint64_t First = Waiters.Add({}, 0, Count);
  const std::uint64_t Second = Waiters.Add({}, 0, Count);
  ASSERT_NE(First, 0u);
  ASSERT_NE(Second, 0u);
  EXPECT_EQ(Waiters.Add({}, 0, Count), 0u) << "past the cap";
  EXPECT_TRUE(Waiters.Remove(First));
  EXPECT_FALSE(Waiters.Remove(First)) << "removed once";
  Waiters.Tell(Record(1, 7));
  // Only the second wait counts it: the first was removed and the third never got in.
  EXPECT_EQ(Heard, 1);
  EXPECT_FALSE(Waiters.Remove(Second)) << "it ended with its record";
  EXPECT_NE(Waiters.Add({}, 0, Count), 0u) << "room again";
}

TEST(RecordWaiters, TheBookTellsItsWaitersOfEachRecordItAdds) {
  TRecordBook Book(TRecordBookOptions{});
  EXPECT_EQ(Book.Last_Id(), 0);
  std::optional<std::int64_t> Heard;
  TRecordFilter Filter;
  Filter.Device_Id = 8;
  // Starting above the book's last Id, here 0, leaves out what the book already holds and hears
  // only what is added from now on.
  Book.Waiters().Add(Filter, Book.Last_Id(),
                     [&Heard](const TRecordWaiters::TShared& R) { Heard = R->Id; });
  TStoredRecord Seven;
  Seven.Device_Id = 7;
  TStoredRecord Eight;
  Eight.Device_Id = 8;
  Book.Add(Seven);
  EXPECT_FALSE(Heard);
  const std::int64_t Id = Book.Add(Eight);
  // An empty Heard equals no Id, so this also fails if the callback had not run before Add
  // returned.
  EXPECT_EQ(Heard, Id);
  EXPECT_EQ(Book.Last_Id(), Id);
}

}  // namespace
}  // namespace portico::records
