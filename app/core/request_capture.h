// The capture: every request the server receives, appended to a file as the bytes that
// portico-decode reads back, before the request is answered. One file is shared by all
// connections; each request goes in with one write, so requests never interleave and a
// crash loses at most the request being written.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

// "request", "second" or "never"; none for any other text.
std::optional<TCaptureFsync> ParseCaptureFsync(std::string_view Text);

// Whether Path asks for daily files (ends in "/" or names an existing folder).
bool IsDailyCapturePath(const std::string& Path);
// The daily file of Folder for the local date of Time: Folder/portico-YYYY-MM-DD.http.
std::string DailyCaptureFile(const std::string& Folder, std::chrono::system_clock::time_point Time);

class TRequestCapture {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;
  // Hears why a request could not be stored (a file that cannot be opened or written,
  // a full disk); called once in the capture's life, on the thread that appended.
  using TReport = std::function<void(const std::string& Message)>;

  // Opens the file (today's, for daily files) for appending, creating it when missing.
  // A file that cannot be opened is reported, not thrown: the server goes on answering,
  // and each request then tries again and is counted as not stored when it fails. Clock
  // gives the time for the daily name and the per-second sync (the system clock when
  // empty).
  TRequestCapture(TCaptureOptions Options, TReport On_Failure, TClock Clock = {});
  ~TRequestCapture();  // closes
  TRequestCapture(const TRequestCapture&) = delete;
  TRequestCapture& operator=(const TRequestCapture&) = delete;

  // Appends one request's bytes with one write (continued after a short write) under a
  // lock; any thread. After midnight, daily files move to the new date's file first. A
  // request that cannot be written whole is cut off the file again (so the requests
  // after it still decode), counted as not stored and, the first time, reported.
  void Append(std::string_view Request);
  // Forces what was written to the disk unless the policy is Never, and closes the
  // file; Append afterwards stores nothing and counts nothing.
  void Close();

  std::uint64_t Stored() const { return FStored.load(); }
  std::uint64_t Not_Stored() const { return FNot_Stored.load(); }
  // The file written to (or tried last); any thread.
  std::string File() const;

 private:
  using TTime = std::chrono::system_clock::time_point;
  // All under FMutex; each returns the failure's message, empty when all went well.
  std::string OpenFor(TTime Now);
  std::string Write(std::string_view Request, TTime Now);
  void CloseFile();
  void Report(const std::string& Message);

  const TCaptureOptions FOptions;
  const bool FDaily;
  const TReport FOn_Failure;
  const TClock FClock;

  mutable std::mutex FMutex;
  int FFd = -1;
  bool FClosed = false;
  std::string FFile;
  std::uint64_t FSize = 0;         // the file's length after the last whole request
  TTime FNext_Day = TTime::max();  // when the daily file changes
  TTime FLast_Sync{};
  std::atomic<bool> FReported{false};
  std::atomic<std::uint64_t> FStored{0};
  std::atomic<std::uint64_t> FNot_Stored{0};
};

}  // namespace portico::app
