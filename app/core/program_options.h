// What portico-server's command line asks for, shared by both front ends: the headless
// server reads it as its settings, the window as the initial values of its controls.
#pragma once

#include "app/core/listener_options.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace portico::app {

// The most characters the window's password field holds; a longer password can only be
// given to the headless server.
inline constexpr std::size_t Window_Password_Length = 8;

struct TProgramOptions {
  bool Headless = false;
  std::uint16_t Port = 5000;  // headless: the port; the window's port field keeps "80"
  bool Port_Given = false;    // --port was on the command line
  std::string Password;       // UTF-8: --password, --password-file or PORTICO_PASSWORD
  bool Crypto = false;
  std::optional<std::string> Delay;  // the delay text; none = no delay
  bool Show_Fields = false;
  bool Json = false;
  std::string Code_Page;  // empty = the default code page
  // The server's limits and the capture (the window takes the capture's path as its
  // capture controls' first values).
  TListenerOptions Listener;
  // The window only: the clear switch starts off; listening starts at once; each entry
  // starts with its header line (the headless log always does).
  bool No_Clear = false;
  bool Listen = false;
  bool Header_Lines = false;
  // Every answered request kept in this SQLite file (empty: none), and the web page on
  // "[ADDRESS:]PORT" (none: no page).
  std::string Records;
  std::optional<std::string> Web;
  // The file that holds the page's token (read when it holds one, else written); empty:
  // a new token each start, in the default place (see web/web_token.h).
  std::string Web_Token_File;
  // Envelope mode: each reply is the reply envelope with the commands of this file (one a
  // line); empty = the fixed reply.
  std::string Reply_Commands;
  // Seconds a command queued without a Timeout of its own waits, once sent, for the
  // device's completion before it is sent again or expires (1 to 86400).
  std::int64_t Command_Timeout = 300;
  // A device is late after this long without a request and offline after this, until its
  // heartbeat interval is known (then twice and three times that).
  std::chrono::milliseconds Late_After{60000};
  std::chrono::milliseconds Offline_After{180000};
  // The window only, for its documentation and measurements: save a picture of the window
  // to this file after the first logged request, then quit; print the event loop's
  // lateness to standard error.
  std::string Screenshot;
  bool Report_Latency = false;
};

}  // namespace portico::app
