// The listener: the HTTP server component wired to the request handler, started on a
// port and stopped again as often as the operator likes. Both front ends (the window and
// the headless server) listen through it.
#pragma once

#include "app/core/listener_options.h"
#include "app/core/request_capture.h"
#include "app/core/request_handler.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace portico::app {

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
  // The addresses listened on, e.g. {"0.0.0.0", "::"}; empty when inactive.
  std::vector<std::string> Addresses() const;
  // "listening on 0.0.0.0 port 5000 and :: port 5000"; empty when inactive.
  std::string ListeningLine() const;

  TRequestHandler& Handler() { return FHandler; }

  // The capture for the next Start (an empty path: none); On_Failure hears what the
  // capture has to say (see TRequestCapture::TReport).
  void SetCapture(TCaptureOptions Capture, TRequestCapture::TReport On_Failure = {});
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
