// The hand-over of added records to the web thread: one wake per batch, the newest kept
// when a batch is over the bound, nothing after the close.
#include "web/pending_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace portico::web {
namespace {

TPendingRecords::TShared Numbered(std::int64_t Id) {
  auto Record = std::make_shared<records::TStoredRecord>();
  Record->Id = Id;
  return Record;
}

std::vector<std::int64_t> Ids(const TPendingRecords::TBatch& Batch) {
  std::vector<std::int64_t> Ids;
  for (const auto& Record : Batch.Records) Ids.push_back(Record->Id);
  return Ids;
}

TEST(PendingRecords, WakesOncePerBatchAndKeepsTheNewestOfABurst) {
  struct {
    const char* name;
    std::int64_t added;
    std::vector<std::int64_t> kept;
    std::size_t skipped;
  } const cases[] = {
      {"one", 1, {1}, 0},
      {"up to the bound", 4, {1, 2, 3, 4}, 0},
      {"one over", 5, {2, 3, 4, 5}, 1},
      {"many over", 11, {8, 9, 10, 11}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int Wakes = 0;
    TPendingRecords Pending(4, [&Wakes] { ++Wakes; });
    for (std::int64_t Id = 1; Id <= c.added; ++Id) Pending.Add(Numbered(Id));
    EXPECT_EQ(Wakes, 1);
    const auto Batch = Pending.Take();
    EXPECT_EQ(Ids(Batch), c.kept);
    EXPECT_EQ(Batch.Skipped, c.skipped);

    // The next record starts a new batch.
    Pending.Add(Numbered(100));
    EXPECT_EQ(Wakes, 2);
    EXPECT_EQ(Ids(Pending.Take()), std::vector<std::int64_t>{100});
    EXPECT_EQ(Pending.Take().Records.size(), 0u);
  }
}

TEST(PendingRecords, AfterTheCloseNothingIsKeptAndNobodyWoken) {
  int Wakes = 0;
  TPendingRecords Pending(4, [&Wakes] { ++Wakes; });
  Pending.Add(Numbered(1));
  Pending.Close();
  Pending.Add(Numbered(2));
  EXPECT_EQ(Wakes, 1);
  EXPECT_TRUE(Pending.Take().Records.empty());
}

}  // namespace
}  // namespace portico::web
