/*
 * Gives each record test an empty folder, collects what a store reports, and turns records and raw
 * query results into texts that can be compared. A test passes Keep() to its store and looks at
 * Reports() afterwards; both go through one mutex, since reports arrive on another thread.
 * RawQuery opens the file by itself, so a test can check what was really written without relying
 * on the store's reading code.
 */
#include "tests/unit/records/records_test_support.h"

#include <sqlite3.h>

#include <unistd.h>

namespace portico::records::test {

void RecordsTest::SetUp() {
  // Counts the tests within this process, while the process id keeps apart suites running at the
  // same time.
  static int Made = 0;
  Dir = std::filesystem::temp_directory_path() /
        ("portico-records-" + std::to_string(::getpid()) + "-" + std::to_string(++Made));
  // Process ids are used again, so a run that was killed may have left a folder of the same name.
  // Its old database would otherwise be opened as this test's.
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
}

void RecordsTest::TearDown() { std::filesystem::remove_all(Dir); }

// The function returned holds a pointer to the fixture, so a store using it must be gone before
// the fixture is.
TRecordStore::TReport RecordsTest::Keep() {
  return [this](const std::string& Message) {
    std::lock_guard Lock(FMutex);
    FReports.push_back(Message);
  };
}

void RecordsTest::ForgetReports() {
  std::lock_guard Lock(FMutex);
  FReports.clear();
}

// Returns a copy made under the lock, so the caller can go through it while further reports come
// in.
std::vector<std::string> RecordsTest::Reports() const {
  std::lock_guard Lock(FMutex);
  return FReports;
}

TStoredRecord CardRead(std::int64_t Id) {
  TStoredRecord Read;
  Read.Record = R"({"Device_Id":7,"Card_Id":"4411","Reader_Num":1})";
  Read.Reply = "OK";
  // Assigns only the base part, the row, so Record and Reply set above stay. The designators have
  // to follow the order in which TRecordRow declares its fields.
  static_cast<TRecordRow&>(Read) = {.Id = Id,
                                    .Time_Received = "2026-12-15T09:12:30.125Z",
                                    .Peer_Address = "127.0.0.1",
                                    .Peer_Port = 50123,
                                    .Method = "GET",
                                    .Path = "/portico",
                                    .Status = 200,
                                    .Form = "query",
                                    .Block = "b",
                                    .Enciphered = true,
                                    .Undeciphered = 2,
                                    .Message_Type = 3,
                                    .Device_Id = 7,
                                    .Session_Id = "S-42",
                                    .Card_Id = "4411",
                                    .Reader_Num = 1,
                                    .Log_Time = "2026-12-15T12:12:29.000",
                                    .Log_Event = 17,
                                    .User_Params = R"([["site","north"],["door","Main"]])",
                                    .Notice = "a block deciphered to nothing",
                                    .Carried = "Session_Id,Message_Type,Device_Id,Card_Id",
                                    .Capture_File = "/var/lib/portico/capture.http",
                                    .Capture_Offset = 123456};
  return Read;
}

// The list is written by hand: a field added to TRecordRow but not here would differ without a
// test noticing. An unset Capture_Offset shows as "none", apart from a real offset of 0.
std::vector<std::string> RowFields(const TRecordRow& R) {
  const auto Offset = R.Capture_Offset ? std::to_string(*R.Capture_Offset) : "none";
  return {"Id=" + std::to_string(R.Id),
          "Time_Received=" + R.Time_Received,
          "Peer_Address=" + R.Peer_Address,
          "Peer_Port=" + std::to_string(R.Peer_Port),
          "Method=" + R.Method,
          "Path=" + R.Path,
          "Status=" + std::to_string(R.Status),
          "Form=" + R.Form,
          "Block=" + R.Block,
          "Enciphered=" + std::to_string(R.Enciphered),
          "Undeciphered=" + std::to_string(R.Undeciphered),
          "Message_Type=" + std::to_string(R.Message_Type),
          "Device_Id=" + std::to_string(R.Device_Id),
          "Session_Id=" + R.Session_Id,
          "Card_Id=" + R.Card_Id,
          "Reader_Num=" + std::to_string(R.Reader_Num),
          "Log_Time=" + R.Log_Time,
          "Log_Event=" + std::to_string(R.Log_Event),
          "User_Params=" + R.User_Params,
          "Notice=" + R.Notice,
          "Carried=" + R.Carried,
          "Capture_File=" + R.Capture_File,
          "Capture_Offset=" + Offset};
}

std::vector<std::string> Fields(const TStoredRecord& R) {
  std::vector<std::string> All = RowFields(R);
  All.push_back("Record=" + R.Record);
  All.push_back("Reply=" + R.Reply);
  return All;
}

TRawRows RawQuery(const std::string& File, const std::string& Sql) {
  TRawRows Rows;
  sqlite3* Db = nullptr;
  if (sqlite3_open_v2(File.c_str(), &Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << File << ": " << sqlite3_errmsg(Db);
    // SQLite usually hands out a connection even when opening fails. It carries the error message
    // and still has to be closed.
    sqlite3_close(Db);
    return Rows;
  }
  char* Error = nullptr;
  // Called by SQLite once for each row. It captures nothing, so that it converts to a C function
  // pointer, and gets the rows through Into instead. Returning anything but 0 would stop the
  // query.
  const auto Row = [](void* Into, int Count, char** Values, char**) {
    auto& Kept = *static_cast<TRawRows*>(Into);
    Kept.emplace_back();
    for (int i = 0; i < Count; ++i) Kept.back().emplace_back(Values[i] ? Values[i] : "NULL");
    return 0;
  };
  if (sqlite3_exec(Db, Sql.c_str(), Row, &Rows, &Error) != SQLITE_OK) {
    ADD_FAILURE() << Sql << ": " << (Error ? Error : "?");
    sqlite3_free(Error);
  }
  sqlite3_close(Db);
  return Rows;
}

}  // namespace portico::records::test
