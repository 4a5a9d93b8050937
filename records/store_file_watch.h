// The record store's hold on its file apart from SQLite: a lock that keeps a second server
// off the same store, and a look at whether the path still names the file being written
// (deleted, moved away, or replaced by another file while the server runs).
//
// The lock is flock(2) on a descriptor of the store's own. SQLite locks the same file
// with POSIX record locks (fcntl), which on Linux are apart from flock's: neither sees
// the other, so an outside `sqlite3` shell reads and writes as before. POSIX locks,
// however, belong to the process and the file, not to a descriptor: closing any
// descriptor of the file drops every POSIX lock the process holds on it, SQLite's among
// them. So the descriptor is opened once and closed only after every SQLite connection
// to that file has been closed (the owner destroys this last), and never in between.
#pragma once

#include <string>

namespace portico::records {

// What became of the file since it was opened, as seen through its path.
struct TStoreFileLook {
  bool Deleted = false;     // the file has no name left anywhere: what it holds is lost
  bool Moved = false;       // the path no longer names the file (deleted, renamed, replaced)
  std::string New_Name;     // where the moved file is now, when it can be known; else empty
  bool Path_Taken = false;  // another file is at the path now (a replacement)
  bool Changed() const { return Moved || Deleted; }
};

class TStoreFile {
 public:
  // Opens Path (making it, empty, when missing, as SQLite would) and takes an exclusive
  // lock on it without waiting. Never throws: Locked() says whether it worked and
  // Problem() why not (another process holds the lock, or the file cannot be opened).
  explicit TStoreFile(std::string Path);
  ~TStoreFile();  // closes the descriptor: only once no SQLite connection to the file is open
  TStoreFile(const TStoreFile&) = delete;
  TStoreFile& operator=(const TStoreFile&) = delete;

  bool Locked() const { return FLocked; }
  const std::string& Problem() const { return FProblem; }

  // Looks at the path and at the file opened (a stat of each, no I/O on the file).
  TStoreFileLook Look() const;

 private:
  const std::string FPath;
  int FFd = -1;
  bool FLocked = false;
  std::string FProblem;
};

}  // namespace portico::records
