// What portico-server's command line asks for, shared by both front ends: the headless
// server reads it as its settings, the window as the initial values of its controls.
#pragma once

#include "http/server/server.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace portico::app {

struct TProgramOptions {
  bool Headless = false;
  std::uint16_t Port = 5000;  // headless: the port; the window's port field keeps "80"
  bool Port_Given = false;    // --port was on the command line
  std::string Password;
  bool Crypto = false;
  std::optional<std::string> Delay;  // the delay text; none = no delay
  bool Show_Fields = false;
  bool Json = false;
  std::string Code_Page;  // empty = the default code page
  std::size_t Max_Body = std::size_t{16} * 1024 * 1024;
  // The listen backlog, passed to the system unchanged.
  int Backlog = http::Default_Listen_Backlog;
  // I/O threads; 0 lets the server choose.
  unsigned Io_Threads = 0;
  // Connections held at once; 0: as many as the descriptor limit allows, less a reserve.
  std::size_t Max_Connections = 0;
  // A request that has started must be complete within this many seconds; a kept-alive
  // connection with no request under way is closed after this many.
  double Request_Timeout_Seconds = 30;
  double Idle_Timeout_Seconds = 300;
  // The window only: the clear switch starts off; listening starts at once.
  bool No_Clear = false;
  bool Listen = false;
  // Hidden, for the window's documentation and measurements: save a picture of the
  // window to this file after the first logged request, then quit; print the event
  // loop's lateness to standard error.
  std::string Screenshot;
  bool Report_Latency = false;

  // Capture: every request is appended to this file, or to daily files in this folder
  // (a path ending in "/" or an existing folder); empty: off. The window takes it as the
  // capture controls' first values.
  std::string Capture;
  // When the capture is forced to the disk: "request", "second" or "never".
  std::string Capture_Fsync = "second";
  // Envelope mode: each reply is the reply envelope with the commands of this file (one a
  // line); empty = the fixed reply.
  std::string Reply_Commands;
};

}  // namespace portico::app
