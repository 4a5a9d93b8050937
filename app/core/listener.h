// The listener: the HTTP server component wired to the request handler, started on a
// port and stopped again as often as the operator likes. Both front ends (the window and
// the headless server) listen through it.
#pragma once

#include "app/core/program_options.h"
#include "app/core/request_capture.h"
#include "app/core/request_handler.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace portico::app {

struct TListenerOptions {
  std::size_t Max_Body = std::size_t{16} * 1024 * 1024;  // a larger body is answered 413
  int Backlog = http::Default_Listen_Backlog;            // passed to the system unchanged
  unsigned Io_Threads = 0;                               // 0: one per core
  std::size_t Max_Connections = 0;                       // 0: from the descriptor limit
  std::chrono::milliseconds Request_Timeout = std::chrono::seconds(30);
  std::chrono::milliseconds Idle_Timeout = std::chrono::minutes(5);
  // Every request that reaches the request handler is stored here first; none: off.
  std::optional<TCaptureOptions> Capture;
};

// The listener's settings as the command line gives them.
TListenerOptions ListenerOptionsFrom(const TProgramOptions& Options);
// The command line's capture path and sync policy, even when the path is empty (the window
// takes its path from a field); an --capture-fsync text that is not a policy leaves the
// default.
TCaptureOptions CaptureOptionsFrom(const TProgramOptions& Options);

// Used from one thread (the window's, or main's); requests are handled on the server's
// own threads, and On_Answered hears of each answered one there.
class TListener {
 public:
  // Keeps a reference to Settings, which must outlive the listener. On_Answered is the
  // handler's observer (see TRequestHandler).
  TListener(const TSettingsSnapshot& Settings, TListenerOptions Options = {},
            TRequestObserver On_Answered = {});
  ~TListener();  // stops
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  // Listens on Port (0 picks a free one) on all IPv4 and, where the host has it, all
  // IPv6 interfaces. Throws std::system_error naming the port and the system's reason
  // when the port cannot be bound; the listener is then inactive. Stops first when
  // already listening.
  void Start(std::uint16_t Port);
  // Closes the listeners and every connection. Requests waiting for a delay are ended
  // without a reply; a request being decoded is finished, but its reply goes nowhere and
  // it is not heard of. Once Stop returns, On_Answered is not called any more.
  void Stop();
  bool Active() const;
  // The port listened on; 0 when inactive.
  std::uint16_t Port() const;
  // "listening on 0.0.0.0 port 5000 and :: port 5000"; empty when inactive.
  std::string ListeningLine() const;

  TRequestHandler& Handler() { return FHandler; }

  // The capture for the next Start (none: off); On_Failure hears, once per start, why a
  // request could not be stored (see TRequestCapture::TReport).
  void SetCapture(std::optional<TCaptureOptions> Capture, TRequestCapture::TReport On_Failure = {});
  // The capture of the current or last start, closed once stopped, so its counts can
  // still be read; null when that start had none.
  const TRequestCapture* Capture() const { return FCapture.get(); }
  // Closes the capture file and opens its path again (after a log rotation); nothing
  // without a capture.
  void ReopenCapture() {
    if (FCapture) FCapture->Reopen();
  }

 private:
  TListenerOptions FOptions;
  TRequestHandler FHandler;
  TRequestCapture::TReport FCapture_Failure;
  std::unique_ptr<TRequestCapture> FCapture;
  std::unique_ptr<http::TServer> FServer;  // null while stopped; goes before the capture
};

}  // namespace portico::app
