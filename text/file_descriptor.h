// An open file descriptor that closes when it goes: for reading a small file of the
// operator's (a password, reply commands) with open(2) flags that std::ifstream cannot
// give (O_NONBLOCK, O_NOCTTY).
#pragma once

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

 private:
  const int FFd;
};

}  // namespace portico
