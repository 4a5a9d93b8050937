// The changes on their way to the live tail: a thing's burst within a batch is its last
// change, at its first place; the batch is bounded and counts what it left out; the web
// thread is woken once a batch; nothing is kept once closed.
#include "web/pending_changes.h"

#include <gtest/gtest.h>

#include <string>

namespace portico::web {
namespace {

TEST(PendingChanges, ABurstOfOneThingIsItsLastChangeAtItsFirstPlace) {
  int Wakes = 0;
  TPendingChanges Pending(10, [&Wakes] { ++Wakes; });
  Pending.Add("command", "1", "queued");
  Pending.Add("device", "1", "online");  // another kind: another thing
  Pending.Add("command", "1", "sending");
  Pending.Add("command", "2", "queued");
  Pending.Add("command", "1", "sent");
  EXPECT_EQ(Wakes, 1);
  const auto Batch = Pending.Take();
  ASSERT_EQ(Batch.Changes.size(), 3u);
  EXPECT_EQ(Batch.Changes[0].Event, "command");
  EXPECT_EQ(Batch.Changes[0].Json, "sent");
  EXPECT_EQ(Batch.Changes[1].Event, "device");
  EXPECT_EQ(Batch.Changes[2].Json, "queued");
  EXPECT_EQ(Batch.Skipped, 0u);

  EXPECT_TRUE(Pending.Take().Changes.empty());
  Pending.Add("command", "1", "completed");
  EXPECT_EQ(Wakes, 2) << "the next batch wakes again";
  EXPECT_EQ(Pending.Take().Changes.at(0).Json, "completed");
}

TEST(PendingChanges, AFloodIsBoundedAndCountedAndNothingIsKeptOnceClosed) {
  int Wakes = 0;
  TPendingChanges Pending(3, [&Wakes] { ++Wakes; });
  for (int I = 0; I < 1000; ++I) Pending.Add("command", std::to_string(I), "x");
  Pending.Add("command", "0", "last");  // a thing kept still takes its change
  auto Batch = Pending.Take();
  EXPECT_EQ(Batch.Changes.size(), 3u);
  EXPECT_EQ(Batch.Changes[0].Json, "last");
  EXPECT_EQ(Batch.Skipped, 997u);
  EXPECT_EQ(Wakes, 1);
  Pending.Close();
  Pending.Add("command", "1", "x");
  EXPECT_TRUE(Pending.Take().Changes.empty());
  EXPECT_EQ(Wakes, 1);
}

}  // namespace
}  // namespace portico::web
