// Whose file the store opens: a new file is laid out as version 1 of Portico's records; a
// store is opened again as it is; anything else (another program's database, a newer
// layout, a file that is not SQLite, a folder that does not exist) is refused with the
// file's name and the reason, and left as it was.
#include "records/record_schema.h"
#include "records/record_store.h"
#include "tests/unit/records/records_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

namespace portico::records::test {
namespace {

using RecordSchema = RecordsTest;

// Reads the file in binary, so two readings compare byte for byte. Only the named file is read,
// not a -wal file SQLite may keep beside it; one that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& File) {
  std::ifstream In(File, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// The store is closed at the end of its braces, before the first query, so the queries find what
// was left in the file itself. The application_id, the version, WAL mode and the page size all
// persist in a SQLite file.
TEST_F(RecordSchema, ANewFileIsLaidOutAsTheCurrentVersionInWalMode) {
  { TRecordStore Store({File()}); }
  EXPECT_EQ(RawQuery(File(), "PRAGMA application_id"),
            (TRawRows{{std::to_string(Record_Application_Id)}}));
  EXPECT_EQ(RawQuery(File(), "PRAGMA user_version"),
            (TRawRows{{std::to_string(Record_Schema_Version)}}));
  EXPECT_EQ(RawQuery(File(), "PRAGMA journal_mode"), (TRawRows{{"wal"}}));
  EXPECT_EQ(RawQuery(File(), "PRAGMA page_size"), (TRawRows{{"32768"}})) << "rows share pages";
  // The listing is exact: an index added to the layout must be added here too. SQLite itself makes
  // sqlite_autoindex_devices_1, for a PRIMARY KEY or UNIQUE constraint of devices.
  EXPECT_EQ(RawQuery(File(), "SELECT name FROM sqlite_schema WHERE type = 'index' ORDER BY name"),
            (TRawRows{{"commands_Device_Id"},
                      {"devices_Last_Seen"},
                      {"records_Card_Id"},
                      {"records_Device_Id"},
                      {"records_Session_Id"},
                      {"rejections_Kind"},
                      {"sqlite_autoindex_devices_1"}}));
  EXPECT_EQ(
      RawQuery(File(), "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
      (TRawRows{{"commands"}, {"compact_records"}, {"devices"}, {"records"}, {"rejections"}}));
  EXPECT_EQ(RawQuery(File(), "SELECT First_Id FROM compact_records"), (TRawRows{{"1"}}))
      << "every record of a new file is stored compact";
}

TEST_F(RecordSchema, AStoreOpensAgainWithItsRecordsAndItsLastId) {
  {
    TRecordStore Store({File()});
    EXPECT_EQ(Store.Last_Id(), 0);
    // Ids 41 and 42 tell the last Id from a count: two records are stored, yet Last_Id must be 42.
    // Nothing is flushed here, so the close at the end of the scope has to write them.
    Store.Add(std::make_shared<const TStoredRecord>(CardRead(41)));
    Store.Add(std::make_shared<const TStoredRecord>(CardRead(42)));
  }
  TRecordStore Again({File()});
  EXPECT_EQ(Again.Last_Id(), 42);
  EXPECT_TRUE(Again.Get(41));
  EXPECT_EQ(Again.Path(), File());
}

TEST_F(RecordSchema, AFileThatIsNotAStoreOfThisVersionIsRefusedAndLeftAsItWas) {
  // Reason need only be the start of what follows the path, hence the parentheses left open. The
  // third file has neither tables nor an application_id: its user_version alone keeps it from
  // passing as new.
  struct {
    const char* Name;
    std::function<void(const std::string& File)> Make;
    std::string Reason;
  } Cases[] = {
      {"another program's database",
       [](const std::string& File) {
         // 1234 is 0x4d2, padded to eight digits in the reason.
         RawQuery(File, "PRAGMA application_id = 1234; CREATE TABLE t (x)");
       },
       "is a SQLite database of another program (application_id 0x000004d2"},
      {"a database without an application_id that holds tables",
       [](const std::string& File) { RawQuery(File, "CREATE TABLE records (x)"); },
       "is a SQLite database of another program (application_id 0x00000000"},
      {"a database with only a user_version",
       [](const std::string& File) { RawQuery(File, "PRAGMA user_version = 3"); },
       "is a SQLite database of another program"},
      {"a newer layout of the records",
       [](const std::string& File) {
         { TRecordStore Store({File}); }
         // The file is first laid out as a real store, so its application_id is right and the
         // version, one too high, is all there is to refuse.
         RawQuery(File, "PRAGMA user_version = " + std::to_string(Record_Schema_Version + 1));
       },
       "holds records of layout version " + std::to_string(Record_Schema_Version + 1) +
           ", newer than this program's " + std::to_string(Record_Schema_Version)},
      {"a text file",
       [](const std::string& File) { std::ofstream(File) << "Time_Received,Device_Id\n"; },
       "is not a SQLite database (file is not a database)"},
  };
  int Made = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = File(std::to_string(++Made) + ".db");
    C.Make(Path);
    const std::string Before = ReadBytes(Path);
    try {
      TRecordStore Store({Path});
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& Error) {
      EXPECT_NE(std::string(Error.what()).find("records: " + Path + " " + C.Reason),
                std::string::npos)
          << Error.what();
    }
    // Compared inside EXPECT_TRUE, so a difference prints this message and not both files' bytes.
    EXPECT_TRUE(ReadBytes(Path) == Before) << "the file is left as it was";
  }
}

TEST_F(RecordSchema, AFileThatCannotBeOpenedIsNamedWithSqlitesReason) {
  // SQLite creates a missing file but not a missing folder, so the open itself fails.
  const std::string Path = File("missing/records.db");
  try {
    TRecordStore Store({Path});
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& Error) {
    EXPECT_EQ(std::string(Error.what()),
              "records: cannot open " + Path + ": unable to open database file");
  }
}

TEST_F(RecordSchema, AStoreThatMayNotBeWrittenIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes to read-only files";
  { TRecordStore Store({File()}); }
  // Replaces all the permission bits, leaving only the owner's read. The file is a valid store by
  // now, so its permissions are the one reason to refuse it.
  std::filesystem::permissions(File(), std::filesystem::perms::owner_read);
  try {
    TRecordStore Store({File()});
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& Error) {
    EXPECT_EQ(std::string(Error.what()),
              "records: cannot write to " + File() + ": the file is read-only");
  }
}

}  // namespace
}  // namespace portico::records::test
