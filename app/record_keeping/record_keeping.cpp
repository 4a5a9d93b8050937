/*
 * Keeps a server's requests, rejections, devices and commands in a record book and, if asked, runs
 * a web page that hears of changes as they happen. A request is first prepared as a finished row
 * or as a draft, then handed to the matching Keep, which may hold the connection's next read while
 * the store's writer is behind. Changes of commands and devices reach the page through a shared
 * gate. With neither records nor a page asked for there is no book, and preparing and keeping give
 * back nothing.
 */
#include "app/record_keeping/record_keeping.h"

#include "app/api/command_json.h"
#include "app/api/device_routes.h"
#include "app/core/stored_record_of.h"
#include "app/host/device_json.h"
#include "app/host/device_watch.h"
#include "app/record_keeping/command_keeping.h"
#include "app/record_keeping/request_draft.h"
#include "records/record_store.h"
#include "web/web_server.h"
#include "web/web_token.h"

#include <mutex>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace portico::app {
namespace {

web::TWebToken NewTokenInDefaultPlace() {
  const std::string Path = web::DefaultWebTokenPath();
  if (Path.empty())
    throw std::runtime_error(
        "no folder for the web page's token (neither RUNTIME_DIRECTORY, XDG_RUNTIME_DIR nor "
        "HOME is set): name a file with --web-token-file");
  return web::MakeWebToken(Path);
}

}  // namespace

// The handlers share ownership of the gate, so one that finishes late still finds a live mutex and
// pointer. The lock is held through the whole call into the page: once StopTelling has had it, no
// such call is under way and later events are dropped.
struct TRecordKeeping::TTellGate {
  std::mutex Mutex;
  web::TWebServer* Web = nullptr;  // null once the page stops

  void Tell(std::string_view Event, std::string_view Key, std::string Json) {
    std::lock_guard Lock(Mutex);
    if (Web) Web->Tell(Event, Key, std::move(Json));
  }
};

// Throws when the web address cannot be parsed or no place for the token is found. Hosted's
// devices and commands are used through plain pointers, also by StopTelling, so they must outlive
// the first Close.
TRecordKeeping::TRecordKeeping(const TProgramOptions& Options, const TReport& On_Failure,
                               TWebHosted Hosted)
    : FReport(On_Failure), FLimits{Options.Late_After, Options.Offline_After}, FHosted(Hosted) {
  if (Options.Records.empty() && !Options.Web) return;
  records::TRecordBookOptions Book_Options;
  Book_Options.Store_Path = Options.Records;
  // Without a page nobody reads the records kept in memory.
  if (!Options.Web) Book_Options.Ring_Records = Book_Options.Kept_Rejections = 0;
  FBook = std::make_unique<records::TRecordBook>(std::move(Book_Options), On_Failure);
  // The devices and commands the store kept are back before the page answers from them
  // and before the first request; each change from now on goes to the store.
  if (Hosted.Commands && Hosted.Devices)
    KeepState(Hosted.Devices->Roster(), Hosted.Commands->Queue());
  if (Options.Web) {
    std::string Error;
    const std::optional<web::TWebAddress> Address = web::ParseWebAddress(*Options.Web, Error);
    if (!Address) throw std::runtime_error("--web " + *Options.Web + ": " + Error);
    FWeb_Token = Options.Web_Token_File.empty() ? NewTokenInDefaultPlace()
                                                : web::ReadOrMakeWebToken(Options.Web_Token_File);
    web::TWebOptions Web_Options;
    Web_Options.Token = FWeb_Token.Value;
    if (On_Failure)
      Web_Options.Report_Notice = [On_Failure](const std::string& What) {
        On_Failure("web: " + What);
      };
    // A failure that escaped the page's thread is said, not swallowed.
    if (On_Failure)
      Web_Options.Report_Failure = [On_Failure](const std::string& What) {
        On_Failure("web page: unexpected failure: " + What);
      };
    // Either is null when the host has none, and then no listener is added for it.
    commands::TCommandQueue* const Queue = Hosted.Commands ? &Hosted.Commands->Queue() : nullptr;
    devices::TDeviceRoster* const Roster = Hosted.Devices ? &Hosted.Devices->Roster() : nullptr;
    Web_Options.Api_Routes = DeviceRoutes({Roster, Queue});
    FWeb = std::make_unique<web::TWebServer>(*Address, *FBook, std::move(Web_Options));
    FTell_Gate = std::make_shared<TTellGate>();
    // Set before the listeners are added: the roster's thread may call its handler at once, and an
    // event told to an empty gate is lost.
    FTell_Gate->Web = FWeb.get();
    if (Queue)
      FCommand_Listener =
          Queue->OnChange([Gate = FTell_Gate](const commands::TCommandView& Command) {
            Gate->Tell("command", std::to_string(Command.Id), CommandJson(Command));
          });
    if (Roster)
      FDevice_Listener = Hosted.Devices->AddListener(
          [Gate = FTell_Gate, Roster, Queue](const devices::TDeviceEvent& Event) {
            if (Event.To == devices::TDeviceState::Forgotten) {
              Gate->Tell("device", Event.Key.Text(), ForgottenDeviceJson(Event.Key));
              return;
            }
            // The device as it stands now, its newest figures with its new state.
            const auto View = Roster->Find(Event.Key);
            // The roster may have let the device go between the event and this lookup, which
            // leaves nothing to show.
            if (!View) return;
            // Commands are counted by Device_Id, and a device known only by its address has 0
            // there, so it is shown with no queued commands.
            const std::size_t Queued =
                Queue && Event.Key.Device_Id() != 0 ? Queue->Queued(Event.Key.Device_Id()) : 0;
            Gate->Tell("device", Event.Key.Text(), DeviceJson(*View, Queued));
          });
  }
}

// Removing the listeners stops new events, but a handler may still be running its last one. Taking
// the gate's lock waits for its call into the page to end, and after that the null pointer turns
// any other away.
void TRecordKeeping::StopTelling() {
  if (FCommand_Listener != 0) FHosted.Commands->Queue().ForgetOnChange(FCommand_Listener);
  if (FDevice_Listener != 0) FHosted.Devices->RemoveListener(FDevice_Listener);
  // Zero means no listener, so a second call skips both removals.
  FCommand_Listener = FDevice_Listener = 0;
  if (!FTell_Gate) return;
  std::lock_guard Lock(FTell_Gate->Mutex);
  FTell_Gate->Web = nullptr;
}

TRecordKeeping::~TRecordKeeping() { Close(); }

std::optional<records::TStoredRecord> TRecordKeeping::Prepare(TRequestRecord& Record) const {
  if (!FBook) return std::nullopt;
  return StoredRecordOf(Record);
}

std::int64_t TRecordKeeping::Keep(records::TStoredRecord&& Row, http::TNextRead& Next_Read) {
  if (!FBook) return 0;
  const std::int64_t Id = FBook->Add(std::move(Row));
  HoldWhileBehind(Next_Read);
  return Id;
}

void TRecordKeeping::Want(TRequestSettings& Settings) const {
  // The two are never wanted together: with drafts the request's parameters are asked for,
  // otherwise the finished row.
  Settings.Want_Stored = Active() && !Keeps_Drafts();
  Settings.Want_Params = Keeps_Drafts();
}

std::shared_ptr<records::TRecordDraft> TRecordKeeping::PrepareDraft(TRequestRecord&& Record) const {
  if (!FBook) return nullptr;
  // With its parameters at hand the whole record moves into the draft; without them the row is
  // made here and the draft only carries it.
  if (Record.Handled && Record.Handled->Params)
    return std::make_shared<TRequestDraft>(std::move(Record));
  return std::make_shared<records::TMadeDraft>(StoredRecordOf(Record));
}

// Gives 0 when there is no book or no draft, otherwise the number the book gave.
std::int64_t TRecordKeeping::Keep(std::shared_ptr<records::TRecordDraft> Draft,
                                  http::TNextRead& Next_Read) {
  if (!FBook || !Draft) return 0;
  const std::int64_t Id = FBook->Add(std::move(Draft));
  // Only a store's writer is ever behind: memory is not.
  if (FBook->Store()) HoldWhileBehind(Next_Read);
  return Id;
}

void TRecordKeeping::HoldWhileBehind(http::TNextRead& Next_Read) {
  if (!FBook->Behind()) return;
  // From here the connection waits for Resume. Either WhenRoom accepts it for later or it is
  // called right below; with neither, the connection would never read again.
  http::TResume Resume = Next_Read.Hold();
  // Room came back meanwhile (or the file failed): the connection reads on at once.
  if (!FBook->WhenRoom(Resume)) Resume();
}

void TRecordKeeping::KeepState(devices::TDeviceRoster& Roster, commands::TCommandQueue& Queue) {
  // State is kept only in a store, not in memory, and a second call leaves the first keeper in
  // place.
  if (!FBook || FBook->Store() == nullptr || FState) return;
  FState = std::make_unique<TStateKeeping>(*FBook->Store(), Roster, FLimits, Queue, FReport);
}

void TRecordKeeping::KeepRejection(const http::TRejection& Rejection) {
  if (!FBook) return;
  records::TRejectionRow Row;
  Row.Peer_Address = Rejection.Connection.Peer_Address;
  Row.Peer_Port = Rejection.Connection.Peer_Port;
  Row.Status = Rejection.Status;
  Row.Reason = Rejection.Reason;
  FBook->KeepRejection(std::move(Row));
}

std::vector<std::string> TRecordKeeping::Started_Lines(bool To_Terminal) const {
  std::vector<std::string> Lines;
  if (FWeb) {
    Lines.push_back("web page on " + FWeb->Url());
    Lines.push_back("web: token in " + FWeb_Token.Path);
    // This link carries the token itself, while the line before names only its file.
    if (To_Terminal) Lines.push_back("web: open " + FWeb->Url() + "#token=" + FWeb_Token.Value);
  }
  if (FBook && FBook->Store()) Lines.push_back("keeping records in " + FBook->Store()->Path());
  return Lines;
}

std::vector<std::string> TRecordKeeping::Started_Lines() const {
  // With standard error sent to a file or a pipe, the token's value stays out of it.
  return Started_Lines(::isatty(STDERR_FILENO) == 1);
}

void TRecordKeeping::ReopenStore() {
  if (FBook) FBook->ReopenStore();
}

std::string TRecordKeeping::Web_Url() const { return FWeb ? FWeb->Url() : std::string(); }

// The order matters: the listeners are cut off before the page they call into goes, and the page
// goes before the book it was built on. Queued records are flushed before the store closes. A
// second call, such as the destructor's after an explicit Close, finds no book and returns an
// empty line.
std::string TRecordKeeping::Close() {
  StopTelling();
  FWeb.reset();
  // Before the store closes: what changes later is not kept.
  FState.reset();
  if (!FBook) return {};
  FBook->Flush();
  std::string Line;
  // Closed before it is counted: the last try at what is queued may fail and be counted.
  if (FBook->Store()) {
    FBook->CloseStore();
    Line = FBook->Store()->Closing_Line();
  }
  FBook.reset();
  return Line;
}

}  // namespace portico::app
