#include "records/store_file_watch.h"

#include "text/shown_text.h"
#include "text/text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace portico::records {
namespace {

// The name the kernel gives the open file now (a rename follows the file); empty when it
// cannot tell. A name from the file system may hold any byte: it is shown as the log
// shows device text.
std::string CurrentName(int Fd) {
  std::array<char, 4096> Name{};
  const std::string Link = "/proc/self/fd/" + std::to_string(Fd);
  const ssize_t Size = ::readlink(Link.c_str(), Name.data(), Name.size());
  if (Size <= 0 || static_cast<std::size_t>(Size) >= Name.size()) return {};
  return ToUtf8(
      ShownInLog(FromUtf8(std::string_view(Name.data(), static_cast<std::size_t>(Size)))));
}

}  // namespace

TStoreFile::TStoreFile(std::string Path) : FPath(std::move(Path)) {
  // Read-only is enough for flock; a read-only file is then refused by SQLite, by name.
  FFd = ::open(FPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (FFd < 0) {
    FProblem = "records: cannot open " + FPath + ": " + std::strerror(errno);
    return;
  }
  if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
    FProblem = errno == EWOULDBLOCK
                   ? "records: " + FPath +
                         " is in use by another process (a second server on the same store?); "
                         "name another file for the records"
                   : "records: cannot lock " + FPath + ": " + std::strerror(errno);
    return;
  }
  FLocked = true;
}

TStoreFile::~TStoreFile() {
  if (FFd >= 0) ::close(FFd);
}

TStoreFileLook TStoreFile::Look() const {
  TStoreFileLook Look;
  struct stat Open {};
  if (FFd < 0 || ::fstat(FFd, &Open) != 0) return Look;
  struct stat Named {};
  const bool Named_Exists = ::stat(FPath.c_str(), &Named) == 0;
  Look.Deleted = Open.st_nlink == 0;
  Look.Moved = !Named_Exists || Named.st_dev != Open.st_dev || Named.st_ino != Open.st_ino;
  Look.Path_Taken = Look.Moved && Named_Exists;
  if (Look.Moved && !Look.Deleted) Look.New_Name = CurrentName(FFd);
  return Look;
}

}  // namespace portico::records
