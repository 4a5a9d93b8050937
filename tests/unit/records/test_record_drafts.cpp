// Records kept as drafts: a draft is made once, when a search or a Get first reaches it
// (a search that pages past it leaves it as it is), and its made record is measured anew
// against the memory's bounds; the book makes nothing while nobody takes records as they
// come, makes each one for a follower that listens, a waiter or a store, and counts every
// one either way.
#include "records/record_book.h"
#include "records/record_draft.h"
#include "records/record_ring.h"
#include "tests/unit/records/records_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace portico::records::test {
namespace {

// A draft of CardRead that counts its makings; Estimate is what it says it holds before,
// Grown bytes are added to the made record's Notice, and Undeciphered is its own.
class TCountingDraft final : public TRecordDraft {
 public:
  explicit TCountingDraft(std::size_t Estimate, std::size_t Grown = 0,
                          std::uint32_t Undeciphered = CardRead(0).Undeciphered)
      : FGrown(Grown), FUndeciphered(Undeciphered) {
    SetSize(Estimate);
  }
  std::uint32_t Undeciphered() const override { return FUndeciphered; }
  int Makings() const { return FMakings.load(); }

 protected:
  TStoredRecord Make() override {
    ++FMakings;
    TStoredRecord Record = CardRead(0);
    Record.Undeciphered = FUndeciphered;
    Record.Notice += std::string(FGrown, 'n');
    return Record;
  }

 private:
  const std::size_t FGrown;
  const std::uint32_t FUndeciphered;
  std::atomic<int> FMakings{0};
};

std::shared_ptr<TCountingDraft> Draft(std::int64_t Id, std::size_t Estimate = 100,
                                      std::size_t Grown = 0) {
  auto D = std::make_shared<TCountingDraft>(Estimate, Grown);
  D->SetId(Id);
  return D;
}

TEST(RecordRingDrafts, ADraftIsMadeOnceWhenFirstReadAndAPageBeforeItLeavesIt) {
  TRecordRing Ring(10, 1 << 20);
  std::vector<std::shared_ptr<TCountingDraft>> Drafts;
  for (std::int64_t Id = 1; Id <= 4; ++Id) {
    Drafts.push_back(Draft(Id));
    Ring.Add(Drafts.back());
  }
  for (const auto& D : Drafts) EXPECT_EQ(D->Makings(), 0) << "nothing made before a read";

  TRecordFilter Filter;
  Filter.Before_Id = 3;
  Filter.Limit = 1;
  const TRecordPage Page = Ring.Find(Filter);
  ASSERT_EQ(Page.Records.size(), 1u);
  EXPECT_EQ(Page.Records[0].Id, 2) << "the made record takes its draft's Id";
  EXPECT_TRUE(Page.More);
  EXPECT_EQ(Drafts[3]->Makings(), 0) << "paged past";
  EXPECT_EQ(Drafts[2]->Makings(), 0) << "paged past";
  EXPECT_EQ(Drafts[1]->Makings(), 1);

  // Many readers at once of one record still make it once.
  std::vector<std::thread> Readers;
  std::atomic<int> Found{0};
  for (int i = 0; i < 8; ++i)
    Readers.emplace_back([&] {
      for (int j = 0; j < 50; ++j)
        if (const auto Got = Ring.Get(4); Got && Got->Id == 4) ++Found;
    });
  for (auto& Reader : Readers) Reader.join();
  EXPECT_EQ(Found.load(), 8 * 50);
  EXPECT_EQ(Drafts[3]->Makings(), 1);
  const auto Whole = Ring.FindWhole({});
  ASSERT_EQ(Whole.Records.size(), 4u);
  EXPECT_EQ(Fields(Whole.Records[0]), Fields(CardRead(4)));
  for (const auto& D : Drafts) EXPECT_EQ(D->Makings(), 1);
}

TEST(RecordRingDrafts, AMadeDraftIsMeasuredAnewAndTheOldestGoBeyondTheBytesBound) {
  struct TCase {
    const char* What;
    std::size_t Grown;
    std::size_t Kept_After_Read;
  };
  // Four drafts said to hold 1,000 bytes each under a bound of 20,000: all are kept until
  // read; made, each holds its record's Size.
  const std::size_t Made = CardRead(0).Size();
  const TCase Cases[] = {
      {"made as small as said", 0, 4},
      {"made larger: only the newest fit", 20000 - 2 * Made, 1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TRecordRing Ring(10, 20000);
    for (std::int64_t Id = 1; Id <= 4; ++Id) Ring.Add(Draft(Id, 1000, Case.Grown));
    EXPECT_EQ(Ring.Count(), 4u);
    ASSERT_TRUE(Ring.Get(4));
    EXPECT_EQ(Ring.Count(), Case.Kept_After_Read);
    EXPECT_TRUE(Ring.Get(4)) << "the newest stays";
  }
}

TEST(RecordRingDrafts, DraftsAndMadeRecordsShareTheCountsBound) {
  TRecordRing Ring(3, 1 << 20);
  for (std::int64_t Id = 1; Id <= 6; ++Id) {
    if (Id % 2 == 0) {
      Ring.Add(Draft(Id));
    } else {
      TStoredRecord Record = CardRead(Id);
      Ring.Add(std::make_shared<const TStoredRecord>(std::move(Record)));
    }
  }
  EXPECT_EQ(Ring.Count(), 3u);
  EXPECT_FALSE(Ring.Get(3));
  for (std::int64_t Id = 4; Id <= 6; ++Id) EXPECT_TRUE(Ring.Get(Id)) << Id;
}

using RecordBookDrafts = RecordsTest;

TEST_F(RecordBookDrafts, NothingIsMadeWhileNobodyTakesRecordsAsTheyCome) {
  TRecordBook Book({});
  std::vector<TRecordBook::TShared> Heard;
  Book.Follow([&](const TRecordBook::TShared& Record) { Heard.push_back(Record); });
  Book.FollowerListens(false);
  const auto Quiet = std::make_shared<TCountingDraft>(100, 0, 2);
  EXPECT_EQ(Book.Add(Quiet), 1);
  EXPECT_EQ(Quiet->Makings(), 0);
  EXPECT_TRUE(Heard.empty());

  Book.FollowerListens(true);
  const auto Followed = std::make_shared<TCountingDraft>(100, 0, 0);
  EXPECT_EQ(Book.Add(Followed), 2);
  EXPECT_EQ(Followed->Makings(), 1);
  ASSERT_EQ(Heard.size(), 1u);
  EXPECT_EQ(Heard[0]->Id, 2);

  Book.FollowerListens(false);
  std::int64_t Waited_For = 0;
  ASSERT_NE(Book.Waiters().Add({}, 0, [&](const TRecordBook::TShared& R) { Waited_For = R->Id; }),
            0u);
  const auto Awaited = std::make_shared<TCountingDraft>(100, 0, 0);
  EXPECT_EQ(Book.Add(Awaited), 3);
  EXPECT_EQ(Waited_For, 3);
  EXPECT_EQ(Heard.size(), 1u) << "the follower no longer listens";

  const TRecordCounters Counters = Book.Counters();
  EXPECT_EQ(Counters.Answered, 3u);
  EXPECT_EQ(Counters.Undeciphered, 1u) << "counted from the draft, before it is made";
  EXPECT_EQ(Book.Last_Id(), 3);
  ASSERT_TRUE(Book.Get(1));
  EXPECT_EQ(Book.Get(1)->Undeciphered, 2u);
  EXPECT_EQ(Quiet->Makings(), 1);
}

TEST_F(RecordBookDrafts, WithAStoreADraftIsMadeAtOnceAndStored) {
  TRecordBook Book({File()});
  const auto D = std::make_shared<TCountingDraft>(100);
  const std::int64_t Id = Book.Add(D);
  EXPECT_EQ(D->Makings(), 1);
  Book.Flush();
  EXPECT_EQ(RawQuery(File(), "SELECT Id, Card_Id FROM records"),
            (TRawRows{{std::to_string(Id), CardRead(0).Card_Id}}));
}

}  // namespace
}  // namespace portico::records::test
