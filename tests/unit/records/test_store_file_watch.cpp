// The store and what happens to its file while it runs: deleted, moved away, replaced by
// another program's database (or both moved and replaced). Each is said, what was lost is
// counted, and nothing of the store reaches a file that is not its own; a second store on
// one file is refused; the operator's reopen takes a record store back and refuses
// another program's file again.
#include "records/record_store.h"
#include "tests/unit/records/records_test_support.h"
#include "tests/unit/support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace portico::records::test {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<const TStoredRecord> Shared(std::int64_t Id) {
  return std::make_shared<const TStoredRecord>(CardRead(Id));
}

class StoreFileWatch : public RecordsTest {
 protected:
  // Batches are written on Flush; the path is looked at on Reopen only, or (Looking)
  // before every batch and as soon as the store falls quiet.
  TRecordStoreOptions Options(const std::string& Path, bool Looking = false) const {
    TRecordStoreOptions Options;
    Options.Path = Path;
    Options.Batch_Interval = std::chrono::hours(24);
    Options.File_Check_Interval =
        Looking ? std::chrono::milliseconds(0) : std::chrono::milliseconds(std::chrono::hours(24));
    return Options;
  }
  // Has the store look at its file now, and waits for what it says.
  void LookNow(TRecordStore& Store) {
    const std::size_t Heard = Reports().size();
    Store.Reopen();
    ASSERT_TRUE(portico::test::WaitUntil([&] { return Reports().size() > Heard; }));
  }
  std::string Ids(const std::string& Path) const {
    return RawQuery(Path, "SELECT group_concat(Id) FROM records")[0][0];
  }
  // Another program's database, with a row of its own.
  std::string OtherDatabase(const std::string& Other) const {
    RawQuery(Other, "CREATE TABLE t(x); INSERT INTO t VALUES ('theirs')");
    return Other;
  }
  bool Intact(const std::string& Other) const {
    return RawQuery(Other, "SELECT group_concat(name) FROM sqlite_schema") == TRawRows{{"t"}} &&
           RawQuery(Other, "SELECT x FROM t") == TRawRows{{"theirs"}};
  }
};

TEST_F(StoreFileWatch, WhatBecomesOfTheFileIsSaidAndCountedAndNothingReachesAnotherFile) {
  struct {
    const char* Name;
    bool Move_Away;  // renamed to moved.db, else deleted (or replaced over)
    bool Replace;    // another program's database put at the path
    const char* Said;
    std::uint64_t Stored, Not_Stored;
    const char* Ids_At_Path;  // after record 4 (NULL: the path is not ours)
  } Cases[] = {
      {"deleted", false, false,
       "was deleted; the 3 records written to it since are not stored; writing to a new ", 1, 3,
       "4"},
      {"moved away", true, false,
       "was moved away to MOVED; its records stay there; writing to a new ", 4, 0, "4"},
      {"replaced", false, true,
       "was replaced by another file; the 3 records written to it since it was looked at are not "
       "stored; nothing is written to that file, and records are not stored until SIGUSR1 opens ",
       0, 4, nullptr},
      {"moved away and replaced", true, true,
       "was moved away to MOVED; its records stay there, and another file is at PATH now; nothing "
       "is written to that file, and records are not stored until SIGUSR1 opens ",
       3, 1, nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ForgetReports();
    const fs::path Case_Dir = Dir / C.Name;
    fs::create_directories(Case_Dir);
    const std::string Path = (Case_Dir / "records.db").string();
    const std::string Moved = (Case_Dir / "moved.db").string();
    {
      TRecordStore Store(Options(Path), Keep());
      for (int Id = 1; Id <= 3; ++Id) Store.Add(Shared(Id));
      Store.Flush();  // written since the last look (the start): lost with a deleted file
      const std::string Other =
          C.Replace ? OtherDatabase((Case_Dir / "other.db").string()) : std::string();
      if (C.Move_Away) fs::rename(Path, Moved);
      if (C.Replace)
        fs::rename(Other, Path);
      else if (!C.Move_Away)
        fs::remove(Path);
      LookNow(Store);
      Store.Add(Shared(4));
      Store.Flush();

      ASSERT_EQ(Reports().size(), 1u);
      std::string Said = C.Said;
      for (const auto& [Word, Value] :
           {std::pair<std::string, std::string>{"MOVED", Moved}, {"PATH", Path}})
        if (const auto At = Said.find(Word); At != std::string::npos)
          Said.replace(At, Word.size(), Value);
      EXPECT_EQ(Reports()[0], "records: " + Path + " " + Said + Path + (C.Replace ? " again" : ""));
      EXPECT_EQ(Store.Stored(), C.Stored);
      EXPECT_EQ(Store.Not_Stored(), C.Not_Stored);
      if (C.Move_Away) {
        EXPECT_EQ(Ids(Moved), "1,2,3") << "the moved file is whole without the log it left";
        ASSERT_EQ(Store.Elsewhere().size(), 1u);
        EXPECT_EQ(Store.Elsewhere()[0].Where, Moved);
        EXPECT_EQ(Store.Elsewhere()[0].Records, 3u);
      }
      if (C.Ids_At_Path) {
        EXPECT_EQ(Ids(Path), C.Ids_At_Path);
        // The page reads the new file, not the one that went.
        const TRecordPage Page = Store.Find({});
        ASSERT_EQ(Page.Records.size(), 1u);
        EXPECT_EQ(Page.Records[0].Id, 4);
      } else {
        // Another connection opening the path finds the other program's database as it
        // was: no log of the store's is taken into it.
        EXPECT_TRUE(Intact(Path));
        EXPECT_THROW(Store.Find({}), std::runtime_error);
        EXPECT_NE(Store.Closing_Line().find("itself is another file now, not the store"),
                  std::string::npos);
      }
    }
    if (!C.Ids_At_Path) {
      EXPECT_TRUE(Intact(Path)) << "nor when the store closes";
    }
  }
}

TEST_F(StoreFileWatch, ReopenRefusesAnotherProgramsFileAgainAndTakesARecordStoreBack) {
  TRecordStore Store(Options(File()), Keep());
  Store.Add(Shared(1));
  Store.Flush();
  fs::rename(OtherDatabase(File("other.db")), File());
  LookNow(Store);
  ASSERT_EQ(Reports().size(), 1u);
  Store.Add(Shared(2));
  Store.Flush();

  LookNow(Store);
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(
      Reports()[1].rfind("records: " + File() + " is a SQLite database of another program", 0), 0u)
      << Reports()[1];
  EXPECT_NE(Reports()[1].find("; records are not stored until SIGUSR1 opens the file again"),
            std::string::npos);
  Store.Add(Shared(3));
  Store.Flush();
  EXPECT_TRUE(Intact(File()));

  fs::remove(File());
  LookNow(Store);
  ASSERT_EQ(Reports().size(), 3u);
  EXPECT_EQ(Reports()[2], "records: reopened " + File());
  Store.Add(Shared(4));
  Store.Flush();
  EXPECT_EQ(Ids(File()), "4");
  EXPECT_EQ(Reports().back(), "records: writing to " + File() +
                                  " again; 2 records could not wait and are not stored");
  EXPECT_EQ(Store.Stored(), 1u) << "1 went with the replaced file";
  EXPECT_EQ(Store.Not_Stored(), 3u);
}

TEST_F(StoreFileWatch, TheNextBatchLooksAtTheFile) {
  TRecordStore Store(Options(File(), true), Keep());
  Store.Add(Shared(1));
  Store.Flush();
  fs::remove(File());
  Store.Add(Shared(2));
  Store.Flush();
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports()[0].rfind("records: " + File() + " was deleted; ", 0), 0u) << Reports()[0];
  EXPECT_EQ(Ids(File()), "2");
}

TEST_F(StoreFileWatch, AQuietStoreLeavesNoLogForAFilePutInItsPlace) {
  TRecordStore Store(Options(File(), true), Keep());
  for (int Id = 1; Id <= 3; ++Id) Store.Add(Shared(Id));
  Store.Flush();
  const std::string Log = File() + "-wal";
  ASSERT_TRUE(portico::test::WaitUntil([&] { return fs::file_size(Log) == 0; }));
  // Replaced while nothing is written: the store has not looked yet.
  fs::rename(OtherDatabase(File("other.db")), File());
  EXPECT_TRUE(Intact(File()));
  EXPECT_TRUE(Reports().empty());
}

TEST_F(StoreFileWatch, ASecondStoreOnTheSameFileIsRefused) {
  TRecordStore Store(Options(File()));
  Store.Add(Shared(1));
  Store.Flush();
  try {
    TRecordStore Second(Options(File()));
    FAIL() << "a second store on one file";
  } catch (const std::runtime_error& Error) {
    EXPECT_EQ(std::string(Error.what()),
              "records: " + File() +
                  " is in use by another process (a second server on the same store?); name "
                  "another file for the records");
  }
  // The refusal took nothing from the first: its locks and its log are as they were.
  Store.Add(Shared(2));
  Store.Flush();
  EXPECT_EQ(Store.Stored(), 2u);
  EXPECT_EQ(Ids(File()), "1,2");
}

}  // namespace
}  // namespace portico::records::test
