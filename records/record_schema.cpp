#include "records/record_schema.h"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace portico::records {
namespace {

// Step i brings a file from version i to version i + 1; step 0 lays out a new file. A new
// layout is a new step at the end: files written by an older program are then migrated
// when this one opens them, and the steps already here never change.
constexpr std::array<const char*, Record_Schema_Version> Migrations = {
    R"sql(
CREATE TABLE records (
  Id INTEGER PRIMARY KEY,
  Time_Received TEXT NOT NULL,
  Peer_Address TEXT NOT NULL,
  Peer_Port INTEGER NOT NULL,
  Method TEXT NOT NULL,
  Path TEXT NOT NULL,
  Status INTEGER NOT NULL,
  Form TEXT NOT NULL,
  Block TEXT NOT NULL,
  Enciphered INTEGER NOT NULL,
  Undeciphered INTEGER NOT NULL,
  Message_Type INTEGER NOT NULL,
  Device_Id INTEGER NOT NULL,
  Session_Id TEXT NOT NULL,
  Card_Id TEXT NOT NULL,
  Reader_Num INTEGER NOT NULL,
  Log_Time TEXT NOT NULL,
  Log_Event INTEGER NOT NULL,
  User_Params TEXT NOT NULL,
  Notice TEXT NOT NULL,
  Record TEXT NOT NULL,
  Reply TEXT NOT NULL,
  Capture_File TEXT NOT NULL,
  Capture_Offset INTEGER
);
CREATE INDEX records_Time_Received ON records (Time_Received);
CREATE INDEX records_Device_Id ON records (Device_Id);
CREATE INDEX records_Card_Id ON records (Card_Id);
CREATE INDEX records_Session_Id ON records (Session_Id);
)sql",
    // 2: which of the protocol's fields each request carried.
    "ALTER TABLE records ADD COLUMN Carried TEXT NOT NULL DEFAULT ''",
    // 3: the roster's devices and the queue's commands, kept across a restart.
    R"sql(
CREATE TABLE devices (
  Device TEXT PRIMARY KEY NOT NULL,
  First_Seen TEXT NOT NULL,
  Last_Seen TEXT NOT NULL,
  Peer_Address TEXT NOT NULL,
  Peer_Since TEXT NOT NULL,
  Requests TEXT NOT NULL,
  Session_Id TEXT NOT NULL,
  Undeciphered INTEGER NOT NULL,
  Last_Heartbeat TEXT,
  Recent_Intervals TEXT NOT NULL,
  Clock_Offset REAL
);
CREATE INDEX devices_Last_Seen ON devices (Last_Seen);
CREATE TABLE commands (
  Id INTEGER PRIMARY KEY,
  Device_Id INTEGER NOT NULL,
  Command TEXT NOT NULL,
  Process_Id INTEGER,
  Timeout INTEGER NOT NULL,
  Resends INTEGER NOT NULL,
  Resends_Left INTEGER NOT NULL,
  State TEXT NOT NULL,
  Queued_By TEXT NOT NULL,
  Queued TEXT NOT NULL,
  Sent TEXT,
  Sent_In INTEGER,
  Completed TEXT,
  Completed_By INTEGER,
  Completed_Type TEXT,
  Cancelled TEXT,
  Expired TEXT
);
CREATE INDEX commands_Device_Id ON commands (Device_Id);
)sql",
    // 4: requests refused with a status of the server's own, and those lost.
    R"sql(
CREATE TABLE rejections (
  Id INTEGER PRIMARY KEY,
  Time_Received TEXT NOT NULL,
  Peer_Address TEXT NOT NULL,
  Peer_Port INTEGER NOT NULL,
  Status INTEGER NOT NULL,
  Kind TEXT NOT NULL,
  Reason TEXT NOT NULL
);
CREATE INDEX rejections_Kind ON rejections (Kind);
)sql",
    // 5: the Record column holds the compact record (compact_record.h) in the rows from
    // First_Id on; the rows before keep their whole record.
    R"sql(
CREATE TABLE compact_records (First_Id INTEGER NOT NULL);
INSERT INTO compact_records SELECT coalesce(max(Id), 0) + 1 FROM records;
)sql",
    // 6: no index on Time_Received. Ids rise in the order replies left, so a time range
    // read newest first walks the table from its end; the index cost the writer more per
    // record than any other of the four, for questions that stay well within the page's
    // budget without it.
    "DROP INDEX IF EXISTS records_Time_Received",
};

// Bytes of a page of a new file; SQLite keeps it in the file's header.
constexpr int Record_Page_Size = 32768;

std::string Hex(std::int64_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "0x%08x", static_cast<unsigned>(Value));
  return Text;
}

// The version to migrate from: 0 for a file with nothing in it yet.
std::int64_t CheckOwner(TSqliteConnection& Connection, const std::string& Path) {
  const std::int64_t Application_Id = Connection.QueryInt64("PRAGMA application_id");
  const std::int64_t Version = Connection.QueryInt64("PRAGMA user_version");
  if (Application_Id == Record_Application_Id) {
    if (Version > Record_Schema_Version)
      throw std::runtime_error("records: " + Path + " holds records of layout version " +
                               std::to_string(Version) + ", newer than this program's " +
                               std::to_string(Record_Schema_Version) +
                               "; open it with a newer Portico");
    return Version;
  }
  const bool Empty = Application_Id == 0 && Version == 0 &&
                     Connection.QueryInt64("SELECT count(*) FROM sqlite_schema") == 0;
  if (Empty) return 0;
  throw std::runtime_error("records: " + Path + " is a SQLite database of another program " +
                           "(application_id " + Hex(Application_Id) + ", not Portico's " +
                           Hex(Record_Application_Id) + "); name a new file for the records");
}

void RollBack(TSqliteConnection& Connection) {
  if (!Connection.InTransaction()) return;
  try {
    Connection.Exec("ROLLBACK");
  } catch (const TSqliteError&) {
    // Closing the connection rolls back what is left.
  }
}

}  // namespace

void PrepareRecordFile(TSqliteConnection& Connection, const std::string& Path) {
  try {
    // Looking changes nothing, so that another program's file is left as it was, even
    // one we may not write to.
    const std::int64_t Found = CheckOwner(Connection, Path);
    if (Found == Record_Schema_Version) return;
    // A card read's row is about 2.5 KB: SQLite's default 4 KB pages would hold one row
    // each and leave 40% of the file (and of every write) empty. Only a new file takes it.
    if (Found == 0) Connection.Exec("PRAGMA page_size = " + std::to_string(Record_Page_Size));
    // Then again under the write lock: two programs opening one new file at once must not
    // both lay it out.
    Connection.Exec("BEGIN IMMEDIATE");
    const std::int64_t Version = CheckOwner(Connection, Path);
    for (auto Step = Version; Step < Record_Schema_Version; ++Step)
      Connection.Exec(Migrations[static_cast<std::size_t>(Step)]);
    Connection.Exec("PRAGMA application_id = " + std::to_string(Record_Application_Id) +
                    "; PRAGMA user_version = " + std::to_string(Record_Schema_Version));
    Connection.Exec("COMMIT");
  } catch (const TSqliteError& Error) {
    RollBack(Connection);
    if (Error.Code() == SQLITE_NOTADB)
      throw std::runtime_error("records: " + Path + " is not a SQLite database (" + Error.what() +
                               "); name a new file for the records");
    throw std::runtime_error("records: cannot open " + Path + ": " + Error.what());
  } catch (...) {
    RollBack(Connection);
    throw;
  }
}

}  // namespace portico::records
