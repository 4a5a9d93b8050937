// The operator's reply commands: a text file, one command a line, that the server puts
// into every reply envelope. The file is read again when it changes, so a command can
// be queued while devices keep pushing. Only a regular file of bounded size is read: a
// FIFO, a device or a directory named by mistake (or by a symlink) never holds up a
// request, the start or a stop.
#pragma once

#include "text/text.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace portico::app {

// The commands in a command file's bytes. Each line is one command. A file that is valid
// UTF-8 (what today's editors write; a leading byte order mark is dropped) is read as
// UTF-8; any other file is read in the host's code page, as the device's own texts are.
// A line ending in CR LF loses the CR, and a line left empty is skipped (a blank line in
// an editor queues nothing). No other character is trimmed or interpreted. Stops after
// Limit commands, leaving the rest of the bytes unread.
std::vector<Text> ParseReplyCommands(std::string_view Bytes, std::size_t Limit = SIZE_MAX);

// What a request's reply is built from.
struct TReplyCommandsNow {
  std::shared_ptr<const std::vector<Text>> Commands;  // never null
  // One sentence for the operator when the file has just become unreadable (said once,
  // until it is read well again); empty otherwise.
  std::string Notice;
};

class TReplyCommandFile {
 public:
  // Min_Check_Interval: the file's time and size are looked at no more often than this,
  // so a busy server does not ask the file system on every request.
  explicit TReplyCommandFile(std::string Path,
                             std::chrono::milliseconds Min_Check_Interval = Check_Interval);

  // The commands as of now. The file is read again when its modification time or size
  // has changed since it was read. A file that cannot be read gives no commands: a
  // command the operator has taken away must not go on going out. Neither does a file
  // that is not a regular file (it is refused without being opened for reading, and
  // checked again on the opened descriptor), one of more than Max_Bytes or one of more
  // than Max_Commands commands. Never blocks on the file beyond reading Max_Bytes of it.
  TReplyCommandsNow Current();

  const std::string& Path() const { return FPath; }

  static constexpr std::chrono::milliseconds Check_Interval{100};
  // The largest file read, and the most commands one envelope carries.
  static constexpr long long Max_Bytes = 1024LL * 1024;
  static constexpr std::size_t Max_Commands = 1000;

 private:
  void Refresh();
  // Drops the commands; says Why, unless the last look already said it.
  void Fail(const std::string& Why);

  const std::string FPath;
  const std::chrono::milliseconds FMin_Check_Interval;
  std::mutex FMutex;  // guards the fields below
  bool FChecked = false;
  std::chrono::steady_clock::time_point FLast_Check;
  std::timespec FMtime{};
  long long FSize = -1;
  bool FFailing = false;  // the last look found the file unreadable
  std::string FFailure;   // why, as last said
  std::string FPending_Notice;
  std::shared_ptr<const std::vector<Text>> FCommands;
};

}  // namespace portico::app
