#include "app/core/request_capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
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
  if (Text == "request") return TCaptureFsync::Request;
  if (Text == "second") return TCaptureFsync::Second;
  if (Text == "never") return TCaptureFsync::Never;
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
  {
    std::lock_guard Lock(FMutex);
    Problem = OpenFor(FClock());
  }
  if (!Problem.empty()) Report(Problem);
}

TRequestCapture::~TRequestCapture() { Close(); }

std::string TRequestCapture::File() const {
  std::lock_guard Lock(FMutex);
  return FFile;
}

std::string TRequestCapture::OpenFor(TTime Now) {
  CloseFile();
  FFile = FDaily ? DailyCaptureFile(FOptions.Path, Now) : FOptions.Path;
  FNext_Day = FDaily ? NextLocalMidnight(Now) : TTime::max();
  if (FDaily) {
    // A folder named with a trailing "/" is made when missing; a failure shows at open.
    std::error_code Ignored;
    std::filesystem::create_directories(FOptions.Path, Ignored);
  }
  FFd = ::open(FFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (FFd < 0) return Failure("open", FFile, errno);
  struct stat Status {};
  FSize = ::fstat(FFd, &Status) == 0 ? static_cast<std::uint64_t>(Status.st_size) : 0;
  FLast_Sync = Now;
  return {};
}

void TRequestCapture::CloseFile() {
  if (FFd < 0) return;
  if (FOptions.Fsync != TCaptureFsync::Never) ::fdatasync(FFd);
  ::close(FFd);
  FFd = -1;
}

std::string TRequestCapture::Write(std::string_view Request, TTime Now) {
  if (FFd < 0 || Now >= FNext_Day) {
    if (std::string Problem = OpenFor(Now); !Problem.empty()) return Problem;
  }
  std::size_t Done = 0;
  while (Done < Request.size()) {
    const ssize_t Written = ::write(FFd, Request.data() + Done, Request.size() - Done);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) {
      const int Error = Written < 0 ? errno : ENOSPC;
      // Half a request would make every later one unreadable: cut it off again.
      if (Done > 0 && ::ftruncate(FFd, static_cast<off_t>(FSize)) != 0) {
        // The torn request stays; nothing more can be done about it here.
      }
      return Failure("write to", FFile, Error);
    }
    Done += static_cast<std::size_t>(Written);
  }
  FSize += Request.size();
  const bool Sync =
      FOptions.Fsync == TCaptureFsync::Request ||
      (FOptions.Fsync == TCaptureFsync::Second && Now - FLast_Sync >= std::chrono::seconds(1));
  if (Sync) {
    FLast_Sync = Now;
    if (::fdatasync(FFd) != 0) {
      // The request is in the file (the system holds it); the operator should still hear
      // that it may not survive a power loss.
      Report(Failure("sync", FFile, errno));
    }
  }
  return {};
}

void TRequestCapture::Append(std::string_view Request) {
  std::string Problem;
  {
    std::lock_guard Lock(FMutex);
    if (FClosed) return;
    Problem = Write(Request, FClock());
  }
  if (Problem.empty()) {
    ++FStored;
    return;
  }
  ++FNot_Stored;
  Report(Problem);
}

void TRequestCapture::Close() {
  std::lock_guard Lock(FMutex);
  FClosed = true;
  CloseFile();
}

void TRequestCapture::Report(const std::string& Message) {
  if (FReported.exchange(true)) return;
  if (FOn_Failure) FOn_Failure(Message);
}

}  // namespace portico::app
