#include "app/console/headless_server.h"

#include "app/console/log_writer.h"
#include "app/console/request_json.h"
#include "app/core/entry_header.h"
#include "app/core/listener.h"
#include "app/core/log_entry.h"
#include "app/core/log_sink.h"
#include "app/core/reply_commands.h"
#include "app/host/device_watch.h"
#include "app/record_keeping/command_keeping.h"
#include "app/record_keeping/record_keeping.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace portico::console {
namespace {

// How long a stop waits for standard output to take the entries still queued.
constexpr std::chrono::seconds Log_Patience{1};
// The most a thread's buffer for header lines keeps between requests.
constexpr std::size_t Kept_Header_Capacity = 4096;

app::TServerSettings SettingsFrom(const app::TProgramOptions& Options,
                                  const app::TRecordKeeping& Records,
                                  const app::TCommandKeeping& Commands) {
  app::TServerSettings Settings;
  Settings.Response_Delay = Options.Delay.has_value();
  if (Options.Delay) Settings.Response_Delay_Duration = FromUtf8(*Options.Delay);
  Settings.Request.Password = FromUtf8(Options.Password);
  Settings.Request.Crypto_Enable = Options.Crypto;
  // Standard output keeps every entry: there is nothing to empty.
  Settings.Request.Clear_List = false;
  Settings.Request.Show_Fields = Options.Show_Fields;
  Settings.Request.Want_Json = Options.Json;
  // Standard output gets one or the other; the entry as UTF-8 text, which it writes as it is.
  Settings.Request.Want_Lines = false;
  Settings.Request.Want_Entry_Text = !Options.Json;
  Records.Want(Settings.Request);
  Settings.Request.Want_Device = true;  // the roster hears of every answered request
  if (!Options.Reply_Commands.empty())
    Settings.Request.Reply_Commands =
        std::make_shared<app::TReplyCommandFile>(Options.Reply_Commands);
  Settings.Request.Command_Queue = Commands.Shared();
  return Settings;
}

// Signals are taken by sigwait on the main thread, never by a handler: blocked here,
// before any thread starts, they stay blocked in every thread started later. SIGINT,
// SIGTERM and SIGHUP stop the server; SIGUSR1 reopens the capture file and has the record store
// look at its file again.
sigset_t BlockServerSignals() {
  sigset_t Set;
  sigemptyset(&Set);
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&Set, Signal);
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
  return Set;
}

const char* SignalName(int Signal) {
  switch (Signal) {
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "SIGTERM";
  }
}

// Waits for a stop signal and returns it; On_Reopen runs at each SIGUSR1, Every_Second
// about once a second.
template <typename Reopen, typename Second>
int WaitForStop(const sigset_t& Signals, Reopen On_Reopen, Second Every_Second) {
  const timespec One_Second{1, 0};
  for (;;) {
    const int Signal = sigtimedwait(&Signals, nullptr, &One_Second);
    if (Signal == SIGINT || Signal == SIGTERM || Signal == SIGHUP) return Signal;
    if (Signal == SIGUSR1) On_Reopen();
    Every_Second();
  }
}

// The entry of an answered request as standard output gets it: its header line, its log
// lines and its notices, or its JSON record on one line.
std::string EntryText(app::TRequestRecord& Record, bool Json) {
  std::string Entry;
  if (Json) {
    Entry = RequestRecordJson(std::move(Record));
    Entry += '\n';
    return Entry;
  }
  if (Record.Handled && !Record.Handled->Entry_Text.empty()) {
    // The lines ShowEntry would write, from the entry's text, in the text's own buffer
    // (made with room for the rest): the header line before it, then (nothing to empty:
    // standard output keeps every entry) the entry, an empty line and the reply.
    thread_local std::string Header;
    Header.clear();
    app::AppendEntryHeaderLine(Header, Record);
    Header += '\n';
    app::THandledRequest& Handled = *Record.Handled;
    Entry = std::move(Handled.Entry_Text);
    Entry.insert(0, Header);
    Entry += '\n';
    app::AppendUtf8Line(Entry, app::ReplyShownInLog(Handled.Reply));
    app::TUtf8Log Log(Entry);
    app::ShowNotices(Log, Handled);
    // A header line grown large (a long path, long notices) is not kept for good.
    if (Header.capacity() > Kept_Header_Capacity) std::string().swap(Header);
    return Entry;
  }
  // Room for the whole entry: the header line, the entry's characters and a line end each.
  if (Record.Handled)
    Entry.reserve(Record.Handled->Entry_Lines.Chars() + Record.Handled->Entry_Lines.Count() + 320);
  app::AppendEntryHeaderLine(Entry, Record);
  Entry += '\n';
  if (!Record.Handled) return Entry;
  app::TUtf8Log Log(Entry);
  app::ShowEntry(Log, *Record.Handled);
  app::ShowNotices(Log, *Record.Handled);
  return Entry;
}

// What the request has to tell the command queue, taken out of the record before the
// entry is made of it.
app::TCommandReport TakeCommandReport(app::TRequestRecord& Record) {
  return Record.Handled ? std::move(Record.Handled->Commands) : app::TCommandReport{};
}

// A request the server refused or lost, as standard output gets it.
std::string RejectionText(const http::TRejection& Rejection, bool Json) {
  const auto Now = std::chrono::system_clock::now();
  return (Json ? RejectionJson(Now, Rejection) : app::RejectionLine(Now, Rejection)) + '\n';
}

// Standard error, written by the server's threads and by main: one whole line at a time.
class TStatus {
 public:
  explicit TStatus(std::ostream& Err) : FErr(Err) {}
  void Say(const std::string& Line) { Write("portico-server: " + Line); }
  // A line as it stands (the listening line, which scripts wait for).
  void Write(const std::string& Line) {
    std::lock_guard Lock(FMutex);
    FErr << Line << std::endl;
  }

 private:
  std::mutex FMutex;
  std::ostream& FErr;
};

// What the listener does with each answered request: its entry, its row and its device's
// observation, made on the thread that did the request's work, go to the log, the records
// and the roster once the reply has left; then the command queue hears what the reply
// carried and what it completed.
app::TRequestObserver LogAnswered(TLogWriter& Log, bool Json, app::TRecordKeeping& Records,
                                  app::TDeviceWatch& Devices) {
  if (!Records.Active()) {
    return [&Log, Json, &Devices](app::TRequestRecord&& R) {
      app::TCommandReport Commands = TakeCommandReport(R);
      // The observation is made in its place in the hook: a plain value, copied once more
      // when the hook is stored.
      return app::TAfterReply([&Log, &Devices, Entry = EntryText(R, Json),
                               Seen = app::TDeviceWatch::Prepare(R),
                               Commands = std::move(Commands)](http::TNextRead&) mutable {
        Log.Append(Entry);
        if (Seen) Devices.Keep(*Seen);
        Commands.ReplySent(0, std::chrono::system_clock::now());
      });
    };
  }
  if (Records.Keeps_Drafts()) {
    return [&Log, Json, &Records, &Devices](app::TRequestRecord&& R) {
      app::TCommandReport Commands = TakeCommandReport(R);
      std::string Entry = EntryText(R, Json);
      std::optional<devices::TDeviceObservation> Seen = app::TDeviceWatch::Prepare(R);
      // Last: the row's draft takes its parts of the record over.
      std::shared_ptr<records::TRecordDraft> Row = Records.PrepareDraft(std::move(R));
      return app::TAfterReply([&Log, &Records, &Devices, Entry = std::move(Entry),
                               Row = std::move(Row), Seen,
                               Commands = std::move(Commands)](http::TNextRead& Next_Read) mutable {
        Log.Append(Entry);
        if (Seen) Devices.Keep(*Seen);
        const std::int64_t Id = Records.Keep(std::move(Row), Next_Read);
        Commands.ReplySent(Id, std::chrono::system_clock::now());
      });
    };
  }
  return [&Log, Json, &Records, &Devices](app::TRequestRecord&& R) {
    std::optional<records::TStoredRecord> Row = Records.Prepare(R);
    app::TCommandReport Commands = TakeCommandReport(R);
    return app::TAfterReply([&Log, &Records, &Devices, Entry = EntryText(R, Json),
                             Row = std::move(Row), Seen = app::TDeviceWatch::Prepare(R),
                             Commands = std::move(Commands)](http::TNextRead& Next_Read) mutable {
      Log.Append(Entry);
      if (Seen) Devices.Keep(*Seen);
      const std::int64_t Id = Records.Keep(std::move(*Row), Next_Read);
      Commands.ReplySent(Id, std::chrono::system_clock::now());
    });
  };
}

}  // namespace

int RunServer(const app::TProgramOptions& Options, TLogOutput& Out, std::ostream& Err,
              app::TCommandKeeping* Given_Commands) {
  TStatus Status(Err);

  const sigset_t Server_Signals = BlockServerSignals();
  std::signal(SIGPIPE, SIG_IGN);  // a closed standard output must not end the server

  // Made before what may serve it (the web page) and the listener, so that it outlives
  // both: a reply still on its way holds its commands until the listener stops.
  std::optional<app::TCommandKeeping> Own_Commands;
  if (Given_Commands == nullptr) Own_Commands.emplace(Options);
  app::TCommandKeeping& Commands = Given_Commands ? *Given_Commands : *Own_Commands;
  TLogWriter Log(Out);
  // A device's change of state is a line of the log like a request's. The roster outlives
  // the page, which answers from it.
  auto Devices = std::make_unique<app::TDeviceWatch>(Options);
  Devices->Listen([&Log, Json = Options.Json](const devices::TDeviceEvent& Event) {
    Log.Append((Json ? app::DeviceEventJson(Event) : app::DeviceEventLine(Event)) + '\n');
  });
  std::unique_ptr<app::TRecordKeeping> Records;
  try {
    Records = std::make_unique<app::TRecordKeeping>(
        Options, [&](const std::string& Message) { Status.Say(Message); },
        app::TWebHosted{&Commands, Devices.get()});
  } catch (const std::exception& E) {  // a store that cannot be opened, a page's port in use
    Status.Say(E.what());
    return 1;
  }
  app::TSettingsSnapshot Settings(SettingsFrom(Options, *Records, Commands));
  // A commands file that cannot be read is said at once, not only at the first request.
  if (const auto& File = Settings.Get()->Request.Reply_Commands) {
    const std::string Notice = File->Current().Notice;
    if (!Notice.empty()) Status.Say(Notice);
  }
  std::uint64_t Drops_Said = 0;
  const auto Say_Drops = [&] {
    const TLogWriter::TDrops Drops = Log.Dropped();
    if (Drops.Count == Drops_Said) return;
    Drops_Said = Drops.Count;
    Status.Say(std::to_string(Drops.Count) + " log entries dropped: standard output" +
               (Drops.Reason == "not read" ? " " : ": ") + Drops.Reason);
  };

  app::TListenerOptions Listener_Options = Options.Listener;
  Listener_Options.Server.Report_Failure = [&](const std::string& What) {
    Status.Say("unexpected failure: " + What);
  };
  Listener_Options.Server.On_Rejected = [&Log, &Records,
                                         Json = Options.Json](const http::TRejection& Rejection) {
    Log.Append(RejectionText(Rejection, Json));
    Records->KeepRejection(Rejection);
  };
  app::TListener Listener(Settings, Listener_Options,
                          LogAnswered(Log, Options.Json, *Records, *Devices));
  // Until the listener has started, what the capture reports is that it could not open its
  // file: then it is not "capturing requests to" it. Later reports come from the
  // connections' threads.
  std::atomic<bool> Capture_Failed_At_Start{false};
  std::atomic<bool> Started{false};
  Listener.SetCapture(Options.Listener.Capture, [&](const std::string& Message) {
    if (!Started) Capture_Failed_At_Start = true;
    Status.Say(Message);
  });
  try {
    Listener.Start(Options.Port);
  } catch (const std::exception& E) {  // a port that cannot be bound, a capture file in use
    Status.Say(E.what());
    return 1;
  }
  Started = true;
  Status.Write(Listener.ListeningLine());
  if (const app::TRequestCapture* Capture = Listener.Capture(); Capture && !Capture_Failed_At_Start)
    Status.Say("capturing requests to " + Capture->File());
  for (const std::string& Line : Records->Started_Lines()) Status.Say(Line);

  const int Signal = WaitForStop(
      Server_Signals,
      [&] {
        Listener.ReopenCapture();
        Records->ReopenStore();
      },
      Say_Drops);
  Status.Say(std::string("stopping (") + SignalName(Signal) + ")");
  // Every request either leaves with its reply and is logged, or is closed unanswered and
  // is not: the server ends those still waiting for a delay, and once Stop returns nothing
  // more is handed to the log.
  Listener.Stop();
  if (const app::TRequestCapture* Capture = Listener.Capture())
    Status.Say("capture: " + std::to_string(Capture->Stored()) + " requests stored in " +
               Capture->File() + ", " + std::to_string(Capture->Not_Stored()) + " not stored");
  if (const std::string Closing = Records->Close(); !Closing.empty()) Status.Say(Closing);
  // Nothing more is observed, and the page that read the roster has stopped: the roster's
  // thread ends before the log closes.
  Devices.reset();
  Log.Close(Log_Patience);
  Say_Drops();
  return 0;
}

}  // namespace portico::console
