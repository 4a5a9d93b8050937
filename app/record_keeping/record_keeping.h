// What a running server keeps of its answered requests beyond the log: the record store
// (--records) and the web page (--web), made from the program's options. Both front ends
// own one for as long as they run; the listener's observer hands it each answered request.
#pragma once

#include "app/core/program_options.h"
#include "app/core/request_handler.h"
#include "app/record_keeping/state_keeping.h"
#include "commands/command_queue.h"
#include "devices/device_roster.h"
#include "records/record_book.h"
#include "web/web_token.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace portico::web {
class TWebServer;
}

namespace portico::app {

class TCommandKeeping;
class TDeviceWatch;

// What the running server hosts that the page's API and live tail show: its command queue
// and its roster of devices. Either may be null (those routes then answer 503); both must
// outlive the record keeping.
struct TWebHosted {
  TCommandKeeping* Commands = nullptr;
  TDeviceWatch* Devices = nullptr;
};

class TRecordKeeping {
 public:
  using TReport = std::function<void(const std::string& Message)>;

  // Opens the store and starts the web page that Options ask for (neither: nothing is
  // kept), with its token read from Options.Web_Token_File or made and written there (or
  // to the default place). Throws std::runtime_error or std::system_error with the
  // reason when the store cannot be opened, the token file is not one or cannot be
  // written, or the page's address bound. The page answers the devices and commands of
  // Hosted, and its live tail tells their changes. On_Failure hears the store's failures (full
  // disk and the like), on the store's thread, and the page's notices (a request without
  // its token, at most once a minute), on the page's thread.
  TRecordKeeping(const TProgramOptions& Options, const TReport& On_Failure, TWebHosted Hosted = {});
  ~TRecordKeeping();  // the page stops, then everything kept is written to the store
  TRecordKeeping(const TRecordKeeping&) = delete;
  TRecordKeeping& operator=(const TRecordKeeping&) = delete;

  // Whether anything is kept: the handler must then give each record's columns
  // (TRequestSettings::Want_Stored).
  bool Active() const { return FBook != nullptr; }

  // The row of an answered request, prepared on the thread that handled it, before its
  // reply leaves; none when nothing is kept.
  std::optional<records::TStoredRecord> Prepare(TRequestRecord& Record) const;
  // Keeps a prepared row, once its reply has left; from the reply's On_Sent, never waits.
  // While the store's writer is behind (its queue full, the file being written), holds
  // the connection (Next_Read) until the queue has room: what was answered is kept, and
  // the connection's next request waits meanwhile. While the file fails nothing is held.
  // Returns the record's Id, or 0 when nothing is kept.
  std::int64_t Keep(records::TStoredRecord&& Row, http::TNextRead& Next_Read);
  // Whether the rows are kept as drafts, made when the page reads them: a page without a
  // store. The front end then calls PrepareDraft instead of Prepare.
  bool Keeps_Drafts() const { return FBook && FBook->Store() == nullptr; }
  // What a handler's settings ask for the rows: the columns themselves with a store
  // (Want_Stored), else the decoded fields to make them from later (Want_Params); nothing
  // when nothing is kept.
  void Want(TRequestSettings& Settings) const;
  // Prepare for a front end that is done with Record, handled with the settings Want
  // gives: takes Record over, and gives the draft its row is made from when read (a made
  // row with a store). Null when nothing is kept.
  std::shared_ptr<records::TRecordDraft> PrepareDraft(TRequestRecord&& Record) const;
  // Keep for a draft; the same holding of Next_Read.
  std::int64_t Keep(std::shared_ptr<records::TRecordDraft> Draft, http::TNextRead& Next_Read);
  // Keeps Roster's devices and Queue's commands in the store's file beside the records
  // (TStateKeeping): what the file holds is taken back first, the devices in the state
  // they are in now under the options' Late_After and Offline_After. Nothing without a
  // store; once only. Call it before the server answers a request; Queue must outlive
  // Close. Throws std::runtime_error when the file cannot be read.
  void KeepState(devices::TDeviceRoster& Roster, commands::TCommandQueue& Queue);
  // Keeps a request the server refused with a status, or lost (Status 0), for the page's
  // list of them and its counters, and in the store's file: both front ends call it from
  // the server's On_Rejected. Any thread; never waits.
  void KeepRejection(const http::TRejection& Rejection);

  // The operator's signal to look at the store's file again (SIGUSR1, with the
  // capture's reopening): see TRecordStore::Reopen. Any thread; returns at once.
  void ReopenStore();

  // What the operator should hear once started, on standard error: where the page is,
  // the file that holds its token, where the records go. The page's address with its
  // token ("web: open http://127.0.0.1:8080/#token=...") only when To_Terminal: the
  // token goes to no log.
  std::vector<std::string> Started_Lines(bool To_Terminal) const;
  // The same, To_Terminal when standard error is a terminal.
  std::vector<std::string> Started_Lines() const;
  // The page's address ("http://127.0.0.1:8080/"); empty without a page.
  std::string Web_Url() const;
  // The page's token (32 hexadecimal digits) and the file that holds it; empty without a
  // page. The window opens the page as Web_Url() + "#token=" + Web_Token().
  std::string Web_Token() const { return FWeb_Token.Value; }
  std::string Web_Token_File() const { return FWeb_Token.Path; }
  // Stops the page and the devices' and commands' keeping, and writes what is queued; then
  // "records: N stored in FILE, M not stored" (empty without a store).
  std::string Close();

 private:
  TReport FReport;
  devices::TStateLimits FLimits;
  std::unique_ptr<records::TRecordBook> FBook;
  std::unique_ptr<TStateKeeping> FState;  // after the book's store it hands changes to
  web::TWebToken FWeb_Token;
  std::unique_ptr<web::TWebServer> FWeb;  // after the book it reads: goes first
  // The changes of commands and devices on their way to the page: the listeners hold the
  // gate, which lets none through once the page stops.
  struct TTellGate;
  std::shared_ptr<TTellGate> FTell_Gate;
  TWebHosted FHosted;
  std::uint64_t FCommand_Listener = 0;
  std::uint64_t FDevice_Listener = 0;
  void StopTelling();
  void HoldWhileBehind(http::TNextRead& Next_Read);
};

}  // namespace portico::app
