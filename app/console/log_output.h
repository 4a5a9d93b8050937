// Where the headless log's bytes go: standard output (a file, a pipe, a socket, a
// terminal), or a stream in tests. An output never blocks its writer for good: one that
// takes nothing (a reader that stopped reading) is given up on when asked.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <string_view>

namespace portico::console {

class TLogOutput {
 public:
  virtual ~TLogOutput() = default;
  // Writes Bytes; returns how many were written. Fewer than all means Give_Up turned true
  // while the output took nothing, or the output failed (Error then says why, in the
  // system's words).
  virtual std::size_t Write(std::string_view Bytes, const std::atomic<bool>& Give_Up,
                            std::string& Error) = 0;
};

// A file descriptor. A regular file is written as usual; a pipe, FIFO, terminal or socket
// is written without blocking (through a descriptor of its own, so the descriptor that
// others share keeps its mode), waiting for room a tenth of a second at a time.
class TFdOutput final : public TLogOutput {
 public:
  explicit TFdOutput(int Fd);
  ~TFdOutput() override;
  TFdOutput(const TFdOutput&) = delete;
  TFdOutput& operator=(const TFdOutput&) = delete;

  std::size_t Write(std::string_view Bytes, const std::atomic<bool>& Give_Up,
                    std::string& Error) override;

 private:
  enum class TKind { Blocking, Non_Blocking, Socket };
  int FFd;
  int FOwn_Fd = -1;  // the non-blocking descriptor opened for FFd's file, if any
  TKind FKind = TKind::Blocking;
};

// A stream (tests): written and flushed as it is.
class TStreamOutput final : public TLogOutput {
 public:
  explicit TStreamOutput(std::ostream& Out) : FOut(Out) {}
  std::size_t Write(std::string_view Bytes, const std::atomic<bool>& Give_Up,
                    std::string& Error) override;

 private:
  std::ostream& FOut;
};

}  // namespace portico::console
