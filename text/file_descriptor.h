// An open file descriptor that closes when it goes: for reading a small file of the
// operator's (a password, reply commands) with open(2) flags that std::ifstream cannot
// give (O_NONBLOCK, O_NOCTTY).
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <unistd.h>

namespace portico {

class TFileDescriptor {
 public:
  // Takes Fd as it comes from open(2): -1 (the open failed) holds nothing.
  explicit TFileDescriptor(int Fd) : FFd(Fd) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  int Get() const { return FFd; }

  // Reads up to Most bytes into Read (replacing what it held), to the end of the file or,
  // when Until_Line_End, no further than the read that brought a line feed. Gives 0, or
  // the errno of a failed read (reads cut by a signal are tried again).
  int ReadAtMost(std::size_t Most, std::string& Read, bool Until_Line_End = false) const {
    Read.assign(Most, '\0');
    std::size_t Filled = 0;
    while (Filled < Most) {
      const ssize_t Got = ::read(FFd, Read.data() + Filled, Most - Filled);
      if (Got < 0 && errno == EINTR) continue;
      if (Got < 0) return errno;
      if (Got == 0) break;
      const std::size_t Before = Filled;
      Filled += static_cast<std::size_t>(Got);
      if (Until_Line_End && Read.find('\n', Before) < Filled) break;
    }
    Read.resize(Filled);
    return 0;
  }

 private:
  const int FFd;
};

}  // namespace portico
