// The store's file as this program lays it out: the records table and its indexes, and the
// two pragmas that say whose file it is (application_id) and which version of the layout
// it holds (user_version). Opening a file checks both, lays out a new file and brings an
// older layout up to the current one (docs/RECORDS.md).
#pragma once

#include "records/sqlite_handle.h"

#include <cstdint>
#include <string>

namespace portico::records {

// "PRTC": the application_id of every record store, so that `file` and SQLite itself can
// tell it from other databases.
inline constexpr std::int32_t Record_Application_Id = 0x50525443;
// The layout this program writes and reads.
inline constexpr std::int64_t Record_Schema_Version = 6;

// Makes Connection's file a record store of the current version: lays out an empty file,
// migrates one of an older version, in one transaction. Changes nothing in any other
// file: throws std::runtime_error naming Path and the reason when it is not SQLite,
// another program's database, or a record store newer than this program.
void PrepareRecordFile(TSqliteConnection& Connection, const std::string& Path);

}  // namespace portico::records
