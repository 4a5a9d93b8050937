/*
 * Writes bytes to a descriptor or a stream and reports how many were taken. The TFdOutput
 * constructor chooses from fstat how FFd is written, and Write follows that choice: per-call flags
 * for a socket, a second descriptor for a pipe or character device, a plain write otherwise. A
 * short count with Error left untouched means the writing was given up.
 */
#include "app/console/log_output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace portico::console {
namespace {

constexpr int Wait_Slice_Ms = 100;

}  // namespace

TFdOutput::TFdOutput(int Fd) : FFd(Fd) {
  struct stat Info {};
  if (fstat(Fd, &Info) != 0) return;
  if (S_ISSOCK(Info.st_mode)) {
    FKind = TKind::Socket;  // each send says it must not wait
  } else if (S_ISFIFO(Info.st_mode) || S_ISCHR(Info.st_mode)) {
    // A descriptor of our own on the same pipe or terminal: non-blocking there does not
    // change the mode of the one the shell (or another process) shares with us.
    const std::string Path = "/proc/self/fd/" + std::to_string(Fd);
    FOwn_Fd = open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // If the open failed, FFd and FKind keep their values and bytes go to the caller's descriptor
    // by plain write.
    if (FOwn_Fd >= 0) {
      FFd = FOwn_Fd;
      FKind = TKind::Non_Blocking;
    }
  }
}

TFdOutput::~TFdOutput() {
  if (FOwn_Fd >= 0) close(FOwn_Fd);
}

std::size_t TFdOutput::Write(std::string_view Bytes, const std::atomic<bool>& Give_Up,
                             std::string& Error) {
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    const char* Data = Bytes.data() + Done;
    const std::size_t Left = Bytes.size() - Done;
    const ssize_t N = FKind == TKind::Socket ? send(FFd, Data, Left, MSG_DONTWAIT | MSG_NOSIGNAL)
                                             : write(FFd, Data, Left);
    if (N > 0) {
      Done += static_cast<std::size_t>(N);
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Looked at only when there is no room, so an output that still takes bytes gets them all;
      // the poll slice bounds how late a change is noticed.
      if (Give_Up.load()) break;
      pollfd Wait{FFd, POLLOUT, 0};
      poll(&Wait, 1, Wait_Slice_Ms);
      continue;
    }
    Error = N < 0 ? std::strerror(errno) : "nothing written";
    break;
  }
  return Done;
}

std::size_t TStreamOutput::Write(std::string_view Bytes, const std::atomic<bool>&,
                                 std::string& Error) {
  FOut.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  FOut.flush();
  if (FOut) return Bytes.size();
  // How much of Bytes got through is unknown here, so none of it counts.
  Error = "the stream failed";
  return 0;
}

}  // namespace portico::console
