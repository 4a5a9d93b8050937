// What the record tests share: a folder of each test's own, a record with every field
// set, a store whose reports are kept, and a look at a store's file through SQLite's own
// interface, apart from the store's code.
#pragma once

#include "records/record_store.h"
#include "records/stored_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace portico::records::test {

// A fresh folder for the running test, removed with everything in it at its end.
class RecordsTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string File(const std::string& Name = "records.db") const { return (Dir / Name).string(); }

  // A reporter that keeps what it heard (on the store's writer thread).
  TRecordStore::TReport Keep();
  std::vector<std::string> Reports() const;
  void ForgetReports();

  std::filesystem::path Dir;

 private:
  mutable std::mutex FMutex;
  std::vector<std::string> FReports;
};

// A card read from device 7 with every field set to something other than its default.
TStoredRecord CardRead(std::int64_t Id);

// Every field of a row (or a whole record) as "Name=value": two records compare field by
// field, and a test's failure names the fields that differ.
std::vector<std::string> RowFields(const TRecordRow& Row);
std::vector<std::string> Fields(const TStoredRecord& Record);

// The rows Sql gives on a connection of its own to File (made when missing); a NULL reads as
// "NULL". Fails the test (and gives no rows) when SQLite refuses.
using TRawRows = std::vector<std::vector<std::string>>;
TRawRows RawQuery(const std::string& File, const std::string& Sql);

}  // namespace portico::records::test
