#include "app/console/headless_server.h"

#include "app/console/request_json.h"
#include "app/core/code_page_option.h"
#include "app/core/listener.h"
#include "app/core/reply_commands.h"

#include <csignal>
#include <exception>
#include <mutex>
#include <ostream>
#include <system_error>

namespace portico::console {
namespace {

app::TServerSettings SettingsFrom(const app::TProgramOptions& Options) {
  app::TServerSettings Settings;
  Settings.Response_Delay = Options.Delay.has_value();
  if (Options.Delay) Settings.Response_Delay_Duration = FromUtf8(*Options.Delay);
  Settings.Request.Password = FromUtf8(Options.Password);
  Settings.Request.Crypto_Enable = Options.Crypto;
  // Standard output keeps every entry: there is nothing to empty.
  Settings.Request.Clear_List = false;
  Settings.Request.Show_Fields = Options.Show_Fields;
  Settings.Request.Want_Json = Options.Json;
  if (!Options.Reply_Commands.empty())
    Settings.Request.Reply_Commands =
        std::make_shared<app::TReplyCommandFile>(Options.Reply_Commands);
  return Settings;
}

// Signals are taken by sigwait on the main thread, never by a handler: blocked here,
// before any thread starts, they stay blocked in every thread started later.
sigset_t BlockStopSignals() {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
  return Set;
}

}  // namespace

int RunServer(const app::TProgramOptions& Options, std::ostream& Out, std::ostream& Err) {
  if (!app::ApplyCodePageOption(Options.Code_Page, "portico-server", Err)) return 2;
  if (Options.Delay && !app::ConvertResponseDelay(FromUtf8(*Options.Delay)).Error.empty())
    Err << "portico-server: --delay '" << *Options.Delay
        << "' is not a whole number of seconds: every request will be answered 500\n";

  // Standard error is tied to standard output: each write to it would first flush the log
  // from the writing thread, while the window's thread writes entries into that same buffer
  // (an entry could be cut or written twice). Only the window's thread touches the log.
  Err.tie(nullptr);
  const sigset_t Stop_Signals = BlockStopSignals();
  std::signal(SIGPIPE, SIG_IGN);  // a closed standard output must not end the server

  app::TSettingsSnapshot Settings(SettingsFrom(Options));
  // A commands file that cannot be read is said at once, not only at the first request.
  if (const auto& Commands = Settings.Get()->Request.Reply_Commands) {
    const std::string Notice = Commands->Current().Notice;
    if (!Notice.empty()) Err << "portico-server: " << Notice << '\n';
  }
  app::TStreamLog Text_Log(Out);
  app::TNullLog No_Log;
  app::TLog& Log = Options.Json ? static_cast<app::TLog&>(No_Log) : Text_Log;
  // The log reaches standard output when the window's thread runs out of work, so under
  // load many entries leave in one write, and at once when the server is quiet.
  app::TDedicatedWindowThread Window([&Out] { Out.flush(); });
  const bool Json = Options.Json;
  std::mutex Err_Mutex;  // the window's thread writes notices while main may write status
  const app::TListenerOptions Listener_Options = ListenerOptionsFrom(Options);
  app::TListener Listener(Window, Log, Settings, Listener_Options,
                          [&](const app::TRequestRecord& R) {
                            if (Json) Out << RequestRecordJson(R) << '\n';
                            if (R.Handled == nullptr || R.Handled->Notices.empty()) return;
                            std::lock_guard Lock(Err_Mutex);
                            for (const std::string& Notice : R.Handled->Notices)
                              Err << "portico-server: " << Notice << '\n';
                          });
  Listener.SetCapture(Listener_Options.Capture, [&](const std::string& Message) {
    std::lock_guard Lock(Err_Mutex);
    Err << "portico-server: " << Message << std::endl;
  });
  try {
    Listener.Start(Options.Port);
  } catch (const std::system_error& E) {
    Err << "portico-server: " << E.what();
    if (E.code() == std::errc::permission_denied && Options.Port < 1024)
      Err << " (a port below 1024 needs root or the CAP_NET_BIND_SERVICE capability)";
    Err << '\n';
    Window.Join();
    return 1;
  }
  {
    std::lock_guard Lock(Err_Mutex);  // requests may already be under way
    Err << Listener.ListeningLine() << std::endl;
    if (const app::TRequestCapture* Capture = Listener.Capture())
      Err << "portico-server: capturing requests to " << Capture->File() << std::endl;
  }

  int Signal = 0;
  while (sigwait(&Stop_Signals, &Signal) != 0) {
  }
  {
    std::lock_guard Lock(Err_Mutex);
    Err << "portico-server: stopping (" << (Signal == SIGINT ? "SIGINT" : "SIGTERM") << ")\n";
  }
  // The server ends every request still waiting for a delay or for the window's thread
  // without waiting on that thread; the hand-offs still queued are then dropped.
  Listener.Stop();
  if (const app::TRequestCapture* Capture = Listener.Capture()) {
    std::lock_guard Lock(Err_Mutex);  // the window's thread may still write notices
    Err << "portico-server: capture: " << Capture->Stored() << " requests stored in "
        << Capture->File() << ", " << Capture->Not_Stored() << " not stored\n";
  }
  Window.Join();  // before the handler it runs for goes
  return 0;
}

}  // namespace portico::console
