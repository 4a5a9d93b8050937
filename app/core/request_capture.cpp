#include "app/core/request_capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace portico::app {
namespace {

using TTime = std::chrono::system_clock::time_point;

std::tm LocalTime(TTime Time) {
  const std::time_t Seconds = std::chrono::system_clock::to_time_t(Time);
  std::tm Local{};
  localtime_r(&Seconds, &Local);
  return Local;
}

// The first instant of the local day after Time's.
TTime NextLocalMidnight(TTime Time) {
  std::tm Day = LocalTime(Time);
  Day.tm_hour = 0;
  Day.tm_min = 0;
  Day.tm_sec = 0;
  ++Day.tm_mday;  // mktime carries into the month and year
  Day.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&Day));
}

std::string Failure(const std::string& What, const std::string& File, int Error) {
  return "capture: cannot " + What + " " + File + ": " + std::strerror(Error) +
         " (devices are still answered; requests not stored are counted)";
}

}  // namespace

std::optional<TCaptureFsync> ParseCaptureFsync(std::string_view Text) {
  for (const auto& [Word, Policy] : Capture_Fsync_Words)
    if (Text == Word) return Policy;
  return std::nullopt;
}

bool IsDailyCapturePath(const std::string& Path) {
  std::error_code Ec;
  return (!Path.empty() && Path.back() == '/') || std::filesystem::is_directory(Path, Ec);
}

std::string DailyCaptureFile(const std::string& Folder, TTime Time) {
  const std::tm Day = LocalTime(Time);
  char Name[48];
  std::snprintf(Name, sizeof Name, "portico-%04d-%02d-%02d.http", Day.tm_year + 1900,
                Day.tm_mon + 1, Day.tm_mday);
  if (!Folder.empty() && Folder.back() == '/') return Folder + Name;
  return Folder + "/" + Name;
}

TRequestCapture::TRequestCapture(TCaptureOptions Options, TReport On_Failure, TClock Clock)
    : FOptions(std::move(Options)),
      FDaily(IsDailyCapturePath(FOptions.Path)),
      FOn_Failure(std::move(On_Failure)),
      FClock(Clock ? std::move(Clock) : TClock([] { return std::chrono::system_clock::now(); })) {
  std::string Problem;
  std::vector<std::string> Notices;
  {
    std::lock_guard Lock(FMutex);
    Problem = OpenFor(FClock(), Notices);
  }
  if (FLocked_Out) throw std::runtime_error(Problem);
  if (!Problem.empty()) Report(Problem, true);
}

TRequestCapture::~TRequestCapture() { Close(); }

std::string TRequestCapture::File() const {
  std::lock_guard Lock(FMutex);
  return FFile;
}

std::string TRequestCapture::OpenFor(TTime Now, std::vector<std::string>&) {
  CloseFile();
  FFile = FDaily ? DailyCaptureFile(FOptions.Path, Now) : FOptions.Path;
  FNext_Day = FDaily ? NextLocalMidnight(Now) : TTime::max();
  // Spots are read later, perhaps by another program: the path stays valid from elsewhere.
  std::error_code Unresolved;
  const std::filesystem::path Absolute = std::filesystem::absolute(FFile, Unresolved);
  FFile_Shared = std::make_shared<const std::string>(Unresolved ? FFile : Absolute.string());
  if (FDaily) {
    // A folder named with a trailing "/" is made when missing; a failure shows at open.
    std::error_code Ignored;
    std::filesystem::create_directories(FOptions.Path, Ignored);
  }
  FFd = ::open(FFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  FLocked_Out = false;
  if (FFd < 0) return Failure("open", FFile, errno);
  struct stat Status {};
  const bool Known = ::fstat(FFd, &Status) == 0;
  // Two processes cutting back each other's torn requests would destroy what the other
  // stored: one capture per file. Only a file is cut back; a device (/dev/null, a
  // terminal) is shared by every process that opens it, and locking it would refuse a
  // second server for nothing.
  if ((!Known || S_ISREG(Status.st_mode)) && ::flock(FFd, LOCK_EX | LOCK_NB) != 0 &&
      errno == EWOULDBLOCK) {
    ::close(FFd);
    FFd = -1;
    FLocked_Out = true;
    return "capture: " + FFile + " is being captured to by another process";
  }
  FEnd = Known ? static_cast<std::uint64_t>(Status.st_size) : 0;
  FLast_Sync = Now;
  FLast_Check = Now;
  FSince_Check = 0;
  return {};
}

void TRequestCapture::CloseFile() {
  if (FFd < 0) return;
  if (FOptions.Fsync != TCaptureFsync::Never) ::fdatasync(FFd);
  ::close(FFd);
  FFd = -1;
}

void TRequestCapture::CheckFile(TTime Now, std::vector<std::string>& Notices) {
  FLast_Check = Now;
  struct stat Open {};
  struct stat Named {};
  if (::fstat(FFd, &Open) != 0) return;
  const bool Deleted = Open.st_nlink == 0;
  const bool Moved = ::stat(FFile.c_str(), &Named) != 0 || Named.st_dev != Open.st_dev ||
                     Named.st_ino != Open.st_ino;
  if (Deleted) {
    // What went into a file that no longer exists anywhere was not stored after all.
    FStored -= FSince_Check;
    FNot_Stored += FSince_Check;
    Notices.push_back("capture: " + FFile + " was deleted; the " + std::to_string(FSince_Check) +
                      " requests written to it since are lost; writing to a new " + FFile);
  } else if (Moved) {
    Notices.push_back("capture: " + FFile + " was moved away (rotated?); writing to a new " +
                      FFile);
  } else if (static_cast<std::uint64_t>(Open.st_size) < FEnd) {
    Notices.push_back("capture: " + FFile +
                      " was truncated (rotated by copying?); appending after its new end");
    FEnd = static_cast<std::uint64_t>(Open.st_size);
  }
  FSince_Check = 0;
  if (!Deleted && !Moved) return;
  if (std::string Problem = OpenFor(Now, Notices); !Problem.empty()) Notices.push_back(Problem);
}

std::string TRequestCapture::Write(std::string_view Request, TTime Now,
                                   std::vector<std::string>& Notices, std::uint64_t& Start) {
  if (FFd >= 0 && Now - FLast_Check >= std::chrono::seconds(1)) CheckFile(Now, Notices);
  if (FFd < 0 || Now >= FNext_Day) {
    if (std::string Problem = OpenFor(Now, Notices); !Problem.empty()) return Problem;
  }
  std::size_t Done = 0;
  while (Done < Request.size()) {
    const ssize_t Written = ::write(FFd, Request.data() + Done, Request.size() - Done);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) {
      const int Error = Written < 0 ? errno : ENOSPC;
      // Half a request would make every later one unreadable: cut it off again, but only
      // its own bytes, and only when nothing else has changed the file meanwhile (a
      // truncation, say): then the file ends exactly where this request's bytes end.
      const off_t After = ::lseek(FFd, 0, SEEK_CUR);
      struct stat Status {};
      if (Done > 0 && After >= static_cast<off_t>(Done) && ::fstat(FFd, &Status) == 0 &&
          Status.st_size == After) {
        if (::ftruncate(FFd, After - static_cast<off_t>(Done)) != 0) {
          // The torn request stays; nothing more can be done about it here.
        }
      }
      return Failure("write to", FFile, Error);
    }
    Done += static_cast<std::size_t>(Written);
  }
  const off_t After = ::lseek(FFd, 0, SEEK_CUR);
  FEnd = After >= 0 ? static_cast<std::uint64_t>(After) : FEnd + Request.size();
  Start = FEnd - Request.size();  // appended: the request ends the file
  ++FSince_Check;
  const bool Sync =
      FOptions.Fsync == TCaptureFsync::Request ||
      (FOptions.Fsync == TCaptureFsync::Second && Now - FLast_Sync >= std::chrono::seconds(1));
  if (Sync) {
    FLast_Sync = Now;
    // The request is in the file (the system holds it); the operator should still hear
    // that it may not survive a power loss.
    if (::fdatasync(FFd) != 0) Notices.push_back(Failure("sync", FFile, errno));
  }
  return {};
}

std::optional<TCaptureSpot> TRequestCapture::Append(std::string_view Request) {
  std::string Problem;
  std::vector<std::string> Notices;
  TCaptureSpot Spot;
  {
    std::lock_guard Lock(FMutex);
    if (FClosed) return std::nullopt;
    Problem = Write(Request, FClock(), Notices, Spot.Offset);
    if (Problem.empty()) {
      ++FStored;
      Spot.File = FFile_Shared;
    }
  }
  for (const std::string& Notice : Notices) Report(Notice, false);
  if (Problem.empty()) return Spot;
  ++FNot_Stored;
  Report(Problem, true);
  return std::nullopt;
}

void TRequestCapture::Reopen() {
  std::string Problem;
  std::vector<std::string> Notices;
  std::string File;
  {
    std::lock_guard Lock(FMutex);
    if (FClosed) return;
    Problem = OpenFor(FClock(), Notices);
    File = FFile;
  }
  for (const std::string& Notice : Notices) Report(Notice, false);
  Report(Problem.empty() ? "capture: reopened " + File : Problem, !Problem.empty());
}

void TRequestCapture::Close() {
  std::lock_guard Lock(FMutex);
  FClosed = true;
  CloseFile();
}

void TRequestCapture::Report(const std::string& Message, bool Once) {
  if (Once && FReported.exchange(true)) return;
  if (FOn_Failure) FOn_Failure(Message);
}

}  // namespace portico::app
