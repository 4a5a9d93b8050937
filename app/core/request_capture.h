// The capture: every request the server receives, appended to a file as the bytes that
// portico-decode reads back, before the request is answered. One file is shared by all
// connections; each request goes in with one write, so requests never interleave and a
// crash loses at most the request being written. One process captures to a file at a
// time (an exclusive lock while it is open); a file rotated, truncated or deleted under
// the capture is noticed within a second of the next request and a new one opened.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace portico::app {

// When the written requests are forced to the disk: after every request, when a second
// has passed since the last time (checked as requests arrive, and once more when the
// capture closes), or never (the system writes them out in its own time).
enum class TCaptureFsync { Request, Second, Never };

struct TCaptureOptions {
  // A file, or a folder for daily files: a path that ends in "/" (made when missing) or
  // names an existing folder.
  std::string Path;
  TCaptureFsync Fsync = TCaptureFsync::Second;
};

// The words that name the policies on the command line.
inline constexpr std::pair<std::string_view, TCaptureFsync> Capture_Fsync_Words[] = {
    {"request", TCaptureFsync::Request},
    {"second", TCaptureFsync::Second},
    {"never", TCaptureFsync::Never}};

// The policy a word names; none for any other text.
std::optional<TCaptureFsync> ParseCaptureFsync(std::string_view Text);

// Whether Path asks for daily files (ends in "/" or names an existing folder).
bool IsDailyCapturePath(const std::string& Path);
// The daily file of Folder for the local date of Time: Folder/portico-YYYY-MM-DD.http.
std::string DailyCaptureFile(const std::string& Folder, std::chrono::system_clock::time_point Time);

// Where a stored request lies: the capture file and the byte its request starts at.
struct TCaptureSpot {
  std::shared_ptr<const std::string> File;
  std::uint64_t Offset = 0;
};

class TRequestCapture {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;
  // Hears what the operator should know, one sentence each, on the thread that appended
  // (never with the capture's lock held: it may ask the capture anything): why a request
  // could not be stored (a file that cannot be opened or written, a full disk), said once
  // in the capture's life; and each time the file was rotated, truncated or deleted under
  // it, or reopened on request.
  using TReport = std::function<void(const std::string& Message)>;

  // Opens the file (today's, for daily files) for appending, creating it when missing.
  // A file that cannot be opened is reported, not thrown: the server goes on answering,
  // and each request then tries again and is counted as not stored when it fails. Throws
  // std::runtime_error when another process is capturing to the same file. Clock gives
  // the time for the daily name and the per-second checks (the system clock when empty).
  TRequestCapture(TCaptureOptions Options, TReport On_Failure, TClock Clock = {});
  ~TRequestCapture();  // closes
  TRequestCapture(const TRequestCapture&) = delete;
  TRequestCapture& operator=(const TRequestCapture&) = delete;

  // Appends one request's bytes with one write (continued after a short write) under a
  // lock; any thread. After midnight, daily files move to the new date's file first. A
  // request that cannot be written whole is cut off the file again, so the requests
  // after it still decode (only its own bytes, and only while nothing else changed the
  // file since), counted as not stored and, the first time, reported. Gives where the
  // request was stored; none when it was not.
  std::optional<TCaptureSpot> Append(std::string_view Request);
  // Closes the file and opens its path again (log rotation's signal); any thread.
  void Reopen();
  // Forces what was written to the disk unless the policy is Never, and closes the
  // file; Append afterwards stores nothing and counts nothing.
  void Close();

  std::uint64_t Stored() const { return FStored.load(); }
  std::uint64_t Not_Stored() const { return FNot_Stored.load(); }
  // The file written to (or tried last); any thread.
  std::string File() const;

 private:
  using TTime = std::chrono::system_clock::time_point;
  // All under FMutex. Each returns the failure's message, empty when all went well, and
  // adds what the operator should hear besides to Notices.
  std::string OpenFor(TTime Now, std::vector<std::string>& Notices);
  // Start is set to where the request's bytes begin in the file.
  std::string Write(std::string_view Request, TTime Now, std::vector<std::string>& Notices,
                    std::uint64_t& Start);
  // Whether the file at FFile is still the one written to and whole; otherwise says
  // what happened and opens a new one.
  void CheckFile(TTime Now, std::vector<std::string>& Notices);
  void CloseFile();
  void Report(const std::string& Message, bool Once);

  const TCaptureOptions FOptions;
  const bool FDaily;
  const TReport FOn_Failure;
  const TClock FClock;

  mutable std::mutex FMutex;
  int FFd = -1;
  bool FClosed = false;
  bool FLocked_Out = false;  // the last open found the file locked by another process
  std::string FFile;
  std::shared_ptr<const std::string> FFile_Shared;  // FFile, for the spots handed out
  std::uint64_t FEnd = 0;                           // where the last whole request written ends
  std::uint64_t FSince_Check = 0;  // requests written since the file was last checked
  TTime FLast_Check{};
  TTime FNext_Day = TTime::max();  // when the daily file changes
  TTime FLast_Sync{};
  std::atomic<bool> FReported{false};
  std::atomic<std::uint64_t> FStored{0};
  std::atomic<std::uint64_t> FNot_Stored{0};
};

}  // namespace portico::app
