// The store's writer: records reach the file in batches (at the interval, on Flush, at the
// end), and a file that fails (here: a process file size limit, as a full disk) keeps them
// queued, says so once, says so again when writing works, and loses only what is beyond
// the queue's bound or still unwritten at the end.
#include "records/record_store.h"
#include "tests/unit/records/records_test_support.h"
#include "tests/unit/records/state_rows_sample.h"
#include "tests/unit/support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace portico::records::test {
namespace {

using namespace std::chrono_literals;

// Batches are written on Flush and at the end only, unless a test says otherwise.
constexpr std::chrono::milliseconds Never = std::chrono::hours(24);

std::shared_ptr<const TStoredRecord> Shared(std::int64_t Id) {
  return std::make_shared<const TStoredRecord>(CardRead(Id));
}

class RecordStore : public RecordsTest {
 protected:
  TRecordStoreOptions Options(std::chrono::milliseconds Interval = Never) const {
    TRecordStoreOptions Options;
    Options.Path = File();
    Options.Batch_Interval = Interval;
    return Options;
  }
  std::string Count() const { return RawQuery(File(), "SELECT count(*) FROM records")[0][0]; }
};

// Writes in this process fail beyond the file's first byte for as long as it lives: what
// SQLite sees of a full disk, an error from write(2).
// Bytes: files may grow up to that size, as a disk with that much room left.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes = 1) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    FOld_Handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Small = FOld;
    Small.rlim_cur = Bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOld_Handler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FOld{};
  void (*FOld_Handler)(int) = nullptr;
};

TEST_F(RecordStore, FlushMakesTheRecordsVisibleToAnotherConnection) {
  TRecordStore Store(Options());
  for (int Id = 1; Id <= 3; ++Id) Store.Add(Shared(Id));
  EXPECT_EQ(Count(), "0") << "the batch waits for its interval";
  Store.Flush();
  EXPECT_EQ(Count(), "3");
  EXPECT_EQ(Store.Stored(), 3u);
  Store.Flush();  // nothing queued: returns at once
  EXPECT_EQ(Store.Not_Stored(), 0u);
}

TEST_F(RecordStore, TheBatchIsWrittenWhenItsIntervalHasPassed) {
  TRecordStore Store(Options(10ms));
  for (int Id = 1; Id <= 3; ++Id) Store.Add(Shared(Id));
  EXPECT_TRUE(portico::test::WaitUntil([&] { return Store.Stored() == 3; }));
  EXPECT_EQ(Count(), "3");
  // The writer sleeps again until the next record, then writes it in its own batch.
  Store.Add(Shared(4));
  EXPECT_TRUE(portico::test::WaitUntil([&] { return Store.Stored() == 4; }));
}

TEST_F(RecordStore, TheDestructorWritesWhatIsQueued) {
  {
    TRecordStore Store(Options());
    for (int Id = 1; Id <= 5; ++Id) Store.Add(Shared(Id));
  }
  EXPECT_EQ(Count(), "5");
}

TEST_F(RecordStore, AFailingFileIsSaidOnceAndItsRecordsWrittenWhenItWorksAgain) {
  TRecordStore Store(Options(), Keep());
  Store.Add(Shared(1));
  Store.Flush();
  {
    const TFileSizeLimit Full;
    for (int Id = 2; Id <= 4; ++Id) Store.Add(Shared(Id));
    Store.Flush();
    EXPECT_EQ(Store.Stored(), 1u);
    Store.Add(Shared(5));
    Store.Flush();  // fails again: not said again
  }
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], "records: cannot write to " + File() + ": disk I/O error; retrying");
  Store.Flush();
  EXPECT_EQ(Store.Stored(), 5u);
  EXPECT_EQ(Store.Not_Stored(), 0u);
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[1], "records: writing to " + File() + " again");
  EXPECT_EQ(RawQuery(File(), "SELECT group_concat(Id) FROM records"), (TRawRows{{"1,2,3,4,5"}}));
}

// A backlog larger than the room that comes back is written as far as it fits, rather
// than tried whole again and again.
TEST_F(RecordStore, WhenSomeRoomComesBackTheBacklogIsWrittenAsFarAsItFits) {
  TRecordStore Store(Options(), Keep());
  constexpr int Backlog = 3000;  // about 1 MB in the file
  {
    const TFileSizeLimit Full;
    for (int Id = 1; Id <= Backlog; ++Id) Store.Add(Shared(Id));
    Store.Flush();
  }
  ASSERT_EQ(Store.Stored(), 0u);
  {
    // Room for about half of them (a log as large as the records, and the file).
    const TFileSizeLimit Some(std::filesystem::file_size(File()) + 200 * 1024);
    for (int Try = 0; Try < 20 && Store.Stored() < Backlog; ++Try) Store.Flush();
    // What fits in the room varies with how the file's pages fall (about a quarter of
    // the backlog); the tree that retried the whole backlog at once wrote none.
    EXPECT_GE(Store.Stored(), std::uint64_t{Backlog} / 8) << "some, not none";
    EXPECT_LT(Store.Stored(), std::uint64_t{Backlog}) << Store.Stored() << " written";
  }
  Store.Flush();
  EXPECT_EQ(Store.Stored(), std::uint64_t{Backlog});
  EXPECT_EQ(Store.Not_Stored(), 0u);
  EXPECT_EQ(Count(), std::to_string(Backlog));
}

TEST_F(RecordStore, BeyondTheQueuesBoundRecordsAreCountedNotStored) {
  TRecordStoreOptions Bounded = Options();
  Bounded.Max_Queued_Bytes = 3 * CardRead(1).Size();
  TRecordStore Store(Bounded, Keep());
  {
    const TFileSizeLimit Full;
    for (int Id = 1; Id <= 2; ++Id) Store.Add(Shared(Id));
    Store.Flush();  // fails: the two stay queued, and count against the bound
    for (int Id = 3; Id <= 5; ++Id) Store.Add(Shared(Id));
    EXPECT_EQ(Store.Not_Stored(), 2u) << "4 and 5 are beyond the bound";
  }
  Store.Flush();
  EXPECT_EQ(Store.Stored(), 3u);
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[1], "records: writing to " + File() +
                              " again; 2 records could not wait and are not stored");
  EXPECT_EQ(RawQuery(File(), "SELECT group_concat(Id) FROM records"), (TRawRows{{"1,2,3"}}));
  // Once written, the queue has room again.
  Store.Add(Shared(6));
  Store.Flush();
  EXPECT_EQ(Store.Stored(), 4u);
}

TEST_F(RecordStore, WhatTheDestructorCannotWriteIsSaidLost) {
  auto Store = std::make_unique<TRecordStore>(Options(), Keep());
  {
    const TFileSizeLimit Full;
    for (int Id = 1; Id <= 3; ++Id) Store->Add(Shared(Id));
    Store->Flush();
    Store->Add(Shared(4));
    Store.reset();
  }
  const auto Heard = Reports();
  ASSERT_EQ(Heard.size(), 2u);
  EXPECT_EQ(Heard[1], "records: cannot write to " + File() +
                          ": disk I/O error; 4 records not yet written are lost");
  EXPECT_EQ(Count(), "0");
}

// The closing line is counted once the last try is over: what it lost is in it.
TEST_F(RecordStore, TheCountsAfterCloseIncludeWhatTheLastTryLost) {
  TRecordStore Store(Options(), Keep());
  {
    const TFileSizeLimit Full;
    for (int Id = 1; Id <= 3; ++Id) Store.Add(Shared(Id));
    Store.Flush();
    Store.Close();
  }
  EXPECT_EQ(Store.Not_Stored(), 3u);
  EXPECT_EQ(Store.Closing_Line(), "records: 0 stored in " + File() + ", 3 not stored");
  Store.Add(Shared(4));
  EXPECT_EQ(Store.Not_Stored(), 4u) << "added after the close";
}

// Back-pressure: a queue full while the file is being written holds those who add (they
// are let go once the batch is written), takes records beyond the bound up to twice it,
// and says how long answers were slowed; a failing file holds nobody.
class HeldAdders : public RecordStore {
 protected:
  TRecordStoreOptions Bounded() const {
    TRecordStoreOptions Bounded = Options();
    Bounded.Max_Queued_Bytes = 3 * CardRead(1).Size();
    return Bounded;
  }
  std::function<void()> Wake() {
    return [this] { ++FWoken; };
  }
  int Woken() const { return FWoken.load(); }

 private:
  std::atomic<int> FWoken{0};
};

TEST_F(HeldAdders, AFullQueueHoldsUntilTheBatchIsWrittenAndLosesNothing) {
  TRecordStore Store(Bounded(), Keep());
  for (int Id = 1; Id <= 2; ++Id) Store.Add(Shared(Id));
  EXPECT_FALSE(Store.Behind());
  EXPECT_FALSE(Store.WhenRoom(Wake())) << "room for one more";
  Store.Add(Shared(3));
  EXPECT_TRUE(Store.Behind());
  EXPECT_TRUE(Store.WhenRoom(Wake()));
  // Added by connections answered meanwhile: kept beyond the bound, up to twice it.
  for (int Id = 4; Id <= 7; ++Id) Store.Add(Shared(Id));
  EXPECT_TRUE(Store.WhenRoom(Wake()));
  EXPECT_EQ(Store.Not_Stored(), 1u) << "7 is beyond twice the bound";
  EXPECT_EQ(Woken(), 0);
  Store.Flush();
  EXPECT_TRUE(portico::test::WaitUntil([&] { return Woken() == 2; }));
  EXPECT_FALSE(Store.Behind());
  EXPECT_EQ(Store.Stored(), 6u);
  EXPECT_EQ(Count(), "6");
  const auto Heard = Reports();
  ASSERT_EQ(Heard.size(), 1u);
  EXPECT_TRUE(Heard[0].starts_with("records: the store is behind; answers slowed for "))
      << Heard[0];
  EXPECT_TRUE(Heard[0].ends_with(" s")) << Heard[0];
}

TEST_F(HeldAdders, AFailingFileLetsTheHeldGoAndHoldsNobody) {
  TRecordStore Store(Bounded(), Keep());
  {
    const TFileSizeLimit Full;
    for (int Id = 1; Id <= 3; ++Id) Store.Add(Shared(Id));
    ASSERT_TRUE(Store.WhenRoom(Wake()));
    Store.Flush();  // fails
    EXPECT_TRUE(portico::test::WaitUntil([&] { return Woken() == 1; }))
        << "let go once the file failed";
    EXPECT_FALSE(Store.Behind());
    EXPECT_FALSE(Store.WhenRoom(Wake()));
    // The queue's bound decides again: the fourth is not stored.
    Store.Add(Shared(4));
    EXPECT_EQ(Store.Not_Stored(), 1u);
    Store.WaitForRoom();  // returns at once: nothing to wait for
  }
  Store.Flush();
  EXPECT_EQ(Store.Stored(), 3u);
  EXPECT_EQ(Reports().at(0), "records: cannot write to " + File() + ": disk I/O error; retrying");
}

TEST_F(HeldAdders, ClosingTheStoreLetsTheHeldGo) {
  auto Store = std::make_unique<TRecordStore>(Bounded(), Keep());
  for (int Id = 1; Id <= 3; ++Id) Store->Add(Shared(Id));
  ASSERT_TRUE(Store->WhenRoom(Wake()));
  Store.reset();
  EXPECT_EQ(Woken(), 1);
  EXPECT_EQ(Count(), "3");
}

TEST_F(HeldAdders, WaitForRoomReturnsOnceTheWriterHasCaughtUp) {
  TRecordStoreOptions Writing = Bounded();
  Writing.Batch_Interval = 10ms;
  TRecordStore Store(Writing);
  for (int Id = 1; Id <= 30; ++Id) {
    Store.Add(Shared(Id));
    Store.WaitForRoom();
    EXPECT_FALSE(Store.WhenRoom(Wake()));
  }
  Store.Flush();
  EXPECT_EQ(Store.Stored(), 30u);
  EXPECT_EQ(Store.Not_Stored(), 0u);
}

// The devices and commands kept beside the records: written with the batches, coalesced,
// never dropped for a full queue or a failing file, and written at the close.
class KeptState : public RecordStore {
 protected:
  // Counts the rows written to each table, in the file itself: a row upserted twice
  // counts twice.
  void CountWrites() {
    // No key of its own: the outer upsert's conflict handling would reach a key's.
    RawQuery(File(), "CREATE TABLE writes (Tab TEXT NOT NULL)");
    for (const char* Table : {"devices", "commands"})
      RawQuery(File(), std::string("CREATE TRIGGER count_") + Table + " AFTER INSERT ON " + Table +
                           " BEGIN INSERT INTO writes VALUES ('" + Table + "'); END");
  }
  std::string Writes(const char* Table) const {
    return RawQuery(File(),
                    std::string("SELECT count(*) FROM writes WHERE Tab = '") + Table + "'")[0][0];
  }
  static TStateChanges DeviceSeen(const std::string& Session_Id, const std::string& Device = "7") {
    TStateChanges Changes;
    TDeviceRow Row = DeviceRowSample(Device);
    Row.Session_Id = Session_Id;
    Changes.Device(Row);
    return Changes;
  }
  static TStateChanges CommandIn(const std::string& State, std::uint64_t Changes_Made) {
    TStateChanges Changes;
    TCommandRow Row = CommandRowSample(1);
    Row.State = State;
    Row.Changes = Changes_Made;
    Changes.Command(Row);
    return Changes;
  }
};

TEST_F(KeptState, ADeviceChangedAThousandTimesBetweenTwoBatchesIsOneRowWritten) {
  { TRecordStore Laid_Out(Options()); }
  CountWrites();
  TRecordStore Store(Options());
  Store.Add(Shared(1));
  Store.Flush();  // a batch: the next waits for Flush
  for (int i = 1; i <= 1000; ++i) {
    Store.Keep(DeviceSeen("S-" + std::to_string(i)));
    Store.Keep(CommandIn(i % 2 ? "sent" : "queued", static_cast<std::uint64_t>(i)));
  }
  Store.Add(Shared(2));
  Store.Flush();
  EXPECT_EQ(Writes("devices"), "1");
  EXPECT_EQ(Writes("commands"), "1");
  EXPECT_EQ(RawQuery(File(), "SELECT Session_Id FROM devices"), (TRawRows{{"S-1000"}}));
  EXPECT_EQ(RawQuery(File(), "SELECT State FROM commands"), (TRawRows{{"queued"}}));
  EXPECT_EQ(Count(), "2") << "in the records' batch";
  // Nothing changed, nothing written: another batch of records only.
  Store.Keep(TStateChanges{});
  Store.Add(Shared(3));
  Store.Flush();
  EXPECT_EQ(Writes("devices"), "1");
  EXPECT_EQ(Writes("commands"), "1");
}

TEST_F(KeptState, ChangesWithoutRecordsReachTheFileWithinTheBatchInterval) {
  TRecordStore Store(Options(10ms));
  Store.Keep(DeviceSeen("S-1"));
  EXPECT_TRUE(portico::test::WaitUntil(
      [&] { return RawQuery(File(), "SELECT count(*) FROM devices")[0][0] == "1"; }, 10s));
}

TEST_F(KeptState, AFailingFileKeepsTheChangesAndWritesTheNewestWhenItWorks) {
  TRecordStoreOptions Bounded = Options();
  Bounded.Max_Queued_Bytes = CardRead(1).Size();  // a full queue of records
  TRecordStore Store(Bounded, Keep());
  {
    const TFileSizeLimit Full;
    Store.Add(Shared(1));
    Store.Keep(DeviceSeen("S-1"));
    Store.Keep(DeviceSeen("S-1", "8"));
    Store.Keep(CommandIn("sent", 3));
    Store.Flush();         // fails: kept
    Store.Add(Shared(2));  // beyond the queue's bound: not stored
    Store.Keep(DeviceSeen("S-2"));
    TStateChanges Forgotten;
    Forgotten.ForgetDevice("8");
    Store.Keep(std::move(Forgotten));
    Store.Keep(CommandIn("sending", 2));  // told late: the sent row stays
    Store.Flush();
  }
  Store.Flush();
  EXPECT_EQ(Store.Not_Stored(), 1u);
  EXPECT_EQ(RawQuery(File(), "SELECT Device, Session_Id FROM devices"), (TRawRows{{"7", "S-2"}}));
  EXPECT_EQ(RawQuery(File(), "SELECT State FROM commands"), (TRawRows{{"sent"}}));
}

TEST_F(KeptState, TheCloseWritesWhatIsKeptAndNothingAfter) {
  {
    TRecordStore Store(Options());
    Store.Keep(DeviceSeen("S-1"));
    Store.Close();
    Store.Keep(DeviceSeen("S-2", "8"));
    Store.Flush();
  }
  EXPECT_EQ(RawQuery(File(), "SELECT Device, Session_Id FROM devices"), (TRawRows{{"7", "S-1"}}));
}

}  // namespace
}  // namespace portico::records::test
