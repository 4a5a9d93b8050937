#include "app/record_keeping/record_keeping.h"

#include "app/core/stored_record_of.h"
#include "records/record_store.h"
#include "web/web_server.h"
#include "web/web_token.h"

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

TRecordKeeping::TRecordKeeping(const TProgramOptions& Options, const TReport& On_Failure)
    : FReport(On_Failure), FLimits{Options.Late_After, Options.Offline_After} {
  if (Options.Records.empty() && !Options.Web) return;
  records::TRecordBookOptions Book_Options;
  Book_Options.Store_Path = Options.Records;
  // Without a page nobody reads the records kept in memory.
  if (!Options.Web) Book_Options.Ring_Records = 0;
  FBook = std::make_unique<records::TRecordBook>(std::move(Book_Options), On_Failure);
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
    FWeb = std::make_unique<web::TWebServer>(*Address, *FBook, std::move(Web_Options));
  }
}

TRecordKeeping::~TRecordKeeping() { Close(); }

std::optional<records::TStoredRecord> TRecordKeeping::Prepare(TRequestRecord& Record) const {
  if (!FBook) return std::nullopt;
  return StoredRecordOf(Record);
}

std::int64_t TRecordKeeping::Keep(records::TStoredRecord&& Row, http::TNextRead& Next_Read) {
  if (!FBook) return 0;
  const std::int64_t Id = FBook->Add(std::move(Row));
  if (!FBook->Behind()) return Id;
  http::TResume Resume = Next_Read.Hold();
  // Room came back meanwhile (or the file failed): the connection reads on at once.
  if (!FBook->WhenRoom(Resume)) Resume();
  return Id;
}

void TRecordKeeping::KeepState(devices::TDeviceRoster& Roster, commands::TCommandQueue& Queue) {
  if (!FBook || FBook->Store() == nullptr || FState) return;
  FState = std::make_unique<TStateKeeping>(*FBook->Store(), Roster, FLimits, Queue, FReport);
}

void TRecordKeeping::CountRejected(const http::TRejection& Rejection) {
  if (FBook && Rejection.Status != 0) FBook->CountRejected();
}

std::vector<std::string> TRecordKeeping::Started_Lines(bool To_Terminal) const {
  std::vector<std::string> Lines;
  if (FWeb) {
    Lines.push_back("web page on " + FWeb->Url());
    Lines.push_back("web: token in " + FWeb_Token.Path);
    if (To_Terminal) Lines.push_back("web: open " + FWeb->Url() + "#token=" + FWeb_Token.Value);
  }
  if (FBook && FBook->Store()) Lines.push_back("keeping records in " + FBook->Store()->Path());
  return Lines;
}

std::vector<std::string> TRecordKeeping::Started_Lines() const {
  return Started_Lines(::isatty(STDERR_FILENO) == 1);
}

void TRecordKeeping::ReopenStore() {
  if (FBook) FBook->ReopenStore();
}

std::string TRecordKeeping::Web_Url() const { return FWeb ? FWeb->Url() : std::string(); }

std::string TRecordKeeping::Close() {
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
