// The records in memory while several threads add at once, as the server's I/O threads
// do, with readers searching meanwhile: every page a reader gets is newest first with
// each Id once, and once the adders are done exactly the newest records within the
// count and bytes bounds are kept, whatever order the threads reached the ring in.
#include "records/record_ring.h"
#include "tests/unit/records/records_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace portico::records::test {
namespace {

std::vector<std::int64_t> IdsOf(const TRecordPage& Page) {
  std::vector<std::int64_t> Ids;
  for (const auto& Record : Page.Records) Ids.push_back(Record.Id);
  return Ids;
}

// Whether Ids fall strictly from the first to the last.
bool Falling(const std::vector<std::int64_t>& Ids) {
  for (std::size_t Index = 1; Index < Ids.size(); ++Index)
    if (Ids[Index] >= Ids[Index - 1]) return false;
  return true;
}

TEST(RecordRing, ThreadsAddingAtOnceLeaveTheNewestWithinBothBounds) {
  const std::size_t Size = CardRead(1).Size();
  struct TCase {
    const char* What;
    std::size_t Max_Records;
    std::size_t Max_Bytes;
    std::size_t Kept;  // once every thread is done
  };
  const TCase Cases[] = {
      {"the count bound", 64, std::size_t{1} << 30, 64},
      {"the bytes bound", 64, 20 * Size + Size / 2, 20},
      {"a count bound of one", 1, std::size_t{1} << 30, 1},
  };
  constexpr int Threads = 4;
  constexpr std::int64_t Per_Thread = 400;
  constexpr std::int64_t Last = Threads * Per_Thread;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TRecordRing Ring(Case.Max_Records, Case.Max_Bytes);
    // The Ids are given as the book gives them, before their records reach the ring.
    std::atomic<std::int64_t> Next_Id{1};
    std::atomic<int> Adding{Threads};
    std::vector<std::thread> Adders;
    for (int T = 0; T < Threads; ++T)
      Adders.emplace_back([&] {
        for (std::int64_t N = 0; N < Per_Thread; ++N) {
          if (N % 2 == 0) {
            Ring.Add(std::make_shared<const TStoredRecord>(CardRead(Next_Id.fetch_add(1))));
          } else {
            auto Draft = std::make_shared<TMadeDraft>(CardRead(0));
            Draft->SetId(Next_Id.fetch_add(1));
            Ring.Add(std::move(Draft));
          }
        }
        --Adding;
      });
    bool Read_Right = true;
    std::thread Reader([&] {
      TRecordFilter Filter;
      Filter.Limit = 10;
      while (Adding.load() > 0) {
        if (!Falling(IdsOf(Ring.Find(Filter)))) Read_Right = false;
        const std::int64_t Id = Next_Id.load() - 1;
        if (const auto Got = Ring.Get(Id); Got && Got->Id != Id) Read_Right = false;
      }
    });
    for (auto& Adder : Adders) Adder.join();
    Reader.join();
    EXPECT_TRUE(Read_Right) << "a page while adding was not newest first, or Get gave another";

    EXPECT_EQ(Ring.Count(), Case.Kept);
    TRecordFilter All;
    All.Limit = Case.Max_Records;
    const std::vector<std::int64_t> Ids = IdsOf(Ring.Find(All));
    std::vector<std::int64_t> Expected;
    for (std::int64_t Id = Last; Id > Last - static_cast<std::int64_t>(Case.Kept); --Id)
      Expected.push_back(Id);
    EXPECT_EQ(Ids, Expected);
    EXPECT_FALSE(Ring.Get(Last - static_cast<std::int64_t>(Case.Kept)));
    const auto Newest = Ring.Get(Last);
    ASSERT_TRUE(Newest);
    EXPECT_EQ(Newest->Id, Last);
  }
}

TEST(RecordRing, ARecordAddedLateIsKeptOrForgottenByItsId) {
  // Id 3's thread was slow: 4 and 5 came first, and under a bound of three records 6
  // took 3's place before 3 arrived, which is then beyond the bound.
  struct TCase {
    const char* What;
    std::vector<std::int64_t> Order;
    std::vector<std::int64_t> Kept;
  };
  const TCase Cases[] = {
      {"late within the bound", {1, 2, 4, 5, 3}, {5, 4, 3}},
      {"late beyond the bound", {1, 2, 4, 5, 6, 3}, {6, 5, 4}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TRecordRing Ring(3, std::size_t{1} << 30);
    for (const std::int64_t Id : Case.Order)
      Ring.Add(std::make_shared<const TStoredRecord>(CardRead(Id)));
    EXPECT_EQ(IdsOf(Ring.Find({})), Case.Kept);
    EXPECT_EQ(Ring.Count(), Case.Kept.size());
  }
}

TEST(RecordRing, ForgettingForTheBytesComesBackForARecordAddedBelowWhereItStopped) {
  const std::size_t Size = CardRead(1).Size();
  // Room for two: with 2, 3 and 4 added, 2 is forgotten (1's place was passed, empty);
  // then 1 arrives, late, and is the oldest to forget, not 3.
  TRecordRing Ring(10, 2 * Size + Size / 2);
  for (const std::int64_t Id : {2, 3, 4, 1, 5})
    Ring.Add(std::make_shared<const TStoredRecord>(CardRead(Id)));
  EXPECT_EQ(IdsOf(Ring.Find({})), (std::vector<std::int64_t>{5, 4}));
  EXPECT_EQ(Ring.Count(), 2u);
}

TEST(RecordRing, MadeGivesTheRecordKeptMadeFromItsDraftOrNothing) {
  TRecordRing Ring(2, std::size_t{1} << 30);
  for (std::int64_t Id = 1; Id <= 3; ++Id) {
    auto Draft = std::make_shared<TMadeDraft>(CardRead(0));
    Draft->SetId(Id);
    Ring.Add(std::move(Draft));
  }
  struct TCase {
    std::int64_t Id;
    bool Kept;
  };
  const TCase Cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {-1, false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Id);
    const TRecordRing::TShared Made = Ring.Made(Case.Id);
    ASSERT_EQ(Made != nullptr, Case.Kept);
    if (Made) {
      EXPECT_EQ(Fields(*Made), Fields(CardRead(Case.Id)));
    }
  }
}

}  // namespace
}  // namespace portico::records::test
