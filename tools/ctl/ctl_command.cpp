#include "tools/ctl/ctl_command.h"

#include "text/json_writer.h"
#include "tools/ctl/api_client.h"
#include "tools/ctl/api_token.h"
#include "tools/ctl/ctl_options.h"
#include "tools/ctl/ctl_output.h"
#include "tools/device/message_error.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace portico::tools::ctl {
namespace {

using namespace std::chrono_literals;

// How long a call that the server answers at once may take.
constexpr std::chrono::milliseconds Call_Timeout = 30s;
// Beyond a wait's own seconds, for the answer to come back.
constexpr std::chrono::milliseconds Wait_Margin = 30s;

constexpr int Exit_Done = 0;
constexpr int Exit_Not_Done = 1;
constexpr int Exit_Usage = 2;

// One call's outcome: the answer, or the exit status when the run ends with it. Its moves
// are the JSON library's, which clang-tidy cannot see to be free of throws.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct TAnswer {
  unsigned Status = 0;
  TJson Json;        // the parsed body of a 2xx answer with one
  std::string Body;  // as it came
  std::optional<int> Exit;
};

class TCtlRun {
 public:
  TCtlRun(const TCtlOptions& Options, TApiServer Server, std::ostream& Out, std::ostream& Err)
      : FOptions(Options), FServer(std::move(Server)), FOut(Out), FErr(Err) {}

  int Run();

 private:
  int Devices();
  int Device();
  int Forget();
  int Records();
  int Wait();
  int Queue();
  int ShowCommand();
  int Cancel();

  // Sends the call; a 2xx answer comes back with its JSON, any other answer (but those in
  // Expected, which the caller handles) is told on standard error and ends the run.
  TAnswer Call(std::string_view Method, const std::string& Target, std::string_view Body,
               std::chrono::milliseconds Timeout, unsigned Expected = 0);
  // The server's reason for a refusal: its {"error": ...}, else the status line's reason.
  std::string Reason(const net::TReply& Reply) const;
  // The answer as --json prints it, or Text as the text output shows it.
  void Print(const TAnswer& Answer, const std::string& Text);

  const TCtlOptions& FOptions;
  const TApiServer FServer;
  std::ostream& FOut;
  std::ostream& FErr;
};

std::string WithQuery(std::string Path, const std::string& Query) {
  if (!Query.empty()) Path += "?" + Query;
  return Path;
}

std::string DeviceTarget(const std::string& Id) { return "/api/devices/" + PathSegment(Id); }

std::string Seconds(unsigned S) { return std::to_string(S) + " s"; }

TAnswer Ending(int Exit) {
  TAnswer Answer;
  Answer.Exit = Exit;
  return Answer;
}

TAnswer TCtlRun::Call(std::string_view Method, const std::string& Target, std::string_view Body,
                      std::chrono::milliseconds Timeout, unsigned Expected) {
  net::TReply Reply;
  try {
    Reply = CallApi(FServer, Method, Target, Body, Timeout);
  } catch (const net::TNetError& E) {
    FErr << "portico-ctl: " << E.what() << '\n';
    return Ending(Exit_Usage);
  }
  TAnswer Answer;
  Answer.Status = Reply.Status;
  Answer.Body = Reply.Body;
  if (Reply.Status == Expected) return Answer;
  if (Reply.Status == 401) {
    FErr << "portico-ctl: the server refused the call (401 " << Shown(Reply.Reason)
         << "): " << Reason(Reply) << '\n';
    if (FServer.Token.empty())
      FErr << "portico-ctl: the server writes its token at start to the file it names on "
              "standard error (--web-token-file's, else $RUNTIME_DIRECTORY/web-token, "
              "$XDG_RUNTIME_DIR/portico/web-token or ~/.cache/portico/web-token): pass it "
              "with --token-file FILE or in PORTICO_TOKEN\n";
    else
      FErr << "portico-ctl: the token given is not this server's (it makes a new one at "
              "each start unless --web-token-file names one)\n";
    return Ending(Exit_Usage);
  }
  if (Reply.Status < 200 || Reply.Status >= 300) {
    FErr << "portico-ctl: " << Method << ' ' << Shown(FServer.Base_Path + Target) << ": "
         << Reply.Status << ' ' << Shown(Reply.Reason) << ": " << Reason(Reply) << '\n';
    return Ending(Exit_Not_Done);
  }
  if (Answer.Body.empty()) return Answer;  // 204: nothing to show
  Answer.Json = TJson::parse(Answer.Body, nullptr, false);
  if (Answer.Json.is_discarded() || !Answer.Json.is_object()) {
    FErr << "portico-ctl: the answer from " << net::EndpointText(FServer.Endpoint)
         << " is not the API's JSON (is --url the server's --web port?)\n";
    return Ending(Exit_Usage);
  }
  return Answer;
}

std::string TCtlRun::Reason(const net::TReply& Reply) const {
  const TJson Json = TJson::parse(Reply.Body, nullptr, false);
  if (Json.is_object())
    if (const auto Error = Json.find("error"); Error != Json.end() && Error->is_string())
      return Shown(Error->get_ref<const std::string&>());
  return Reply.Reason.empty() ? std::string("no reason given") : Shown(Reply.Reason);
}

void TCtlRun::Print(const TAnswer& Answer, const std::string& Text) {
  if (!FOptions.Json) {
    FOut << Text;
    return;
  }
  if (Answer.Body.empty()) return;
  std::string_view Body = Answer.Body;
  while (!Body.empty() && (Body.back() == '\n' || Body.back() == '\r')) Body.remove_suffix(1);
  FOut << Body << '\n';
}

int TCtlRun::Devices() {
  const TAnswer Answer = Call("GET", "/api/devices", {}, Call_Timeout);
  if (Answer.Exit) return *Answer.Exit;
  Print(Answer, DevicesTable(Answer.Json));
  return Exit_Done;
}

int TCtlRun::Device() {
  const TAnswer Answer = Call("GET", DeviceTarget(FOptions.Id), {}, Call_Timeout);
  if (Answer.Exit) return *Answer.Exit;
  Print(Answer, FieldLines(Answer.Json));
  return Exit_Done;
}

int TCtlRun::Forget() {
  const TAnswer Answer = Call("DELETE", DeviceTarget(FOptions.Id), {}, Call_Timeout);
  if (Answer.Exit) return *Answer.Exit;
  Print(Answer, "device " + Shown(FOptions.Id) + " forgotten\n");
  return Exit_Done;
}

int TCtlRun::Records() {
  const TAnswer Answer =
      Call("GET", WithQuery("/api/records", FilterQuery(FOptions.Filters)), {}, Call_Timeout);
  if (Answer.Exit) return *Answer.Exit;
  Print(Answer, RecordsTable(Answer.Json));
  const auto More = Answer.Json.find("more");
  const auto Rows = Answer.Json.find("records");
  if (!FOptions.Json && More != Answer.Json.end() && *More == true && Rows != Answer.Json.end() &&
      Rows->is_array() && !Rows->empty() && Rows->back().is_object()) {
    const auto Last = Rows->back().find("Id");
    if (Last != Rows->back().end() && Last->is_number_integer())
      FErr << "portico-ctl: more records: --before " << Last->dump() << " shows the next page\n";
  }
  return Exit_Done;
}

int TCtlRun::Wait() {
  std::string Query = FilterQuery(FOptions.Filters);
  if (!Query.empty()) Query += '&';
  Query.append("timeout=").append(std::to_string(FOptions.Wait_Seconds));
  const TAnswer Answer = Call("GET", WithQuery("/api/wait", Query), {},
                              std::chrono::seconds(FOptions.Wait_Seconds) + Wait_Margin, 408);
  if (Answer.Exit) return *Answer.Exit;
  if (Answer.Status == 408) {
    FErr << "portico-ctl: no record matched within " << Seconds(FOptions.Wait_Seconds) << '\n';
    return Exit_Not_Done;
  }
  const auto Record = Answer.Json.find("record");
  Print(Answer, FieldLines(Record != Answer.Json.end() ? *Record : Answer.Json));
  return Exit_Done;
}

int TCtlRun::Queue() {
  const TQueueOptions& Queue = FOptions.Queue;
  std::string Body;
  TJsonWriter Json(Body);
  Json.BeginObject().Key("Command").Value(Queue.Command);
  if (Queue.Process_Id) Json.Key("Process_Id").Value(*Queue.Process_Id);
  if (Queue.Timeout) Json.Key("Timeout").Value(*Queue.Timeout);
  if (Queue.Resends) Json.Key("Resends").Value(*Queue.Resends);
  Json.EndObject();

  const TAnswer Queued = Call("POST", DeviceTarget(FOptions.Id) + "/commands", Body, Call_Timeout);
  if (Queued.Exit) return *Queued.Exit;
  Print(Queued, CommandStateLine(Queued.Json));
  if (!Queue.Wait) return Exit_Done;

  const auto Id = Queued.Json.find("Id");
  if (Id == Queued.Json.end() || !Id->is_number_integer()) {
    FErr << "portico-ctl: the server's answer gives no command Id to wait for\n";
    return Exit_Usage;
  }
  const std::string Target =
      "/api/commands/" + Id->dump() + "/wait?timeout=" + std::to_string(Queue.Wait_Timeout);
  const TAnswer Ended =
      Call("GET", Target, {}, std::chrono::seconds(Queue.Wait_Timeout) + Wait_Margin, 408);
  if (Ended.Exit) return *Ended.Exit;
  if (Ended.Status == 408) {
    FErr << "portico-ctl: command " << Id->dump() << " did not end within "
         << Seconds(Queue.Wait_Timeout) << '\n';
    return Exit_Not_Done;
  }
  Print(Ended, CommandStateLine(Ended.Json));
  const auto State = Ended.Json.find("State");
  return State != Ended.Json.end() && *State == "completed" ? Exit_Done : Exit_Not_Done;
}

int TCtlRun::ShowCommand() {
  const TAnswer Answer = Call("GET", "/api/commands/" + FOptions.Id, {}, Call_Timeout);
  if (Answer.Exit) return *Answer.Exit;
  Print(Answer, FieldLines(Answer.Json));
  return Exit_Done;
}

int TCtlRun::Cancel() {
  const TAnswer Answer = Call("DELETE", "/api/commands/" + FOptions.Id, {}, Call_Timeout);
  if (Answer.Exit) return *Answer.Exit;
  Print(Answer, CommandStateLine(Answer.Json));
  return Exit_Done;
}

int TCtlRun::Run() {
  switch (FOptions.Command) {
    case TCtlCommand::ccDevices:
      return Devices();
    case TCtlCommand::ccDevice:
      return Device();
    case TCtlCommand::ccForget:
      return Forget();
    case TCtlCommand::ccRecords:
      return Records();
    case TCtlCommand::ccWait:
      return Wait();
    case TCtlCommand::ccQueue:
      return Queue();
    case TCtlCommand::ccCommand:
      return ShowCommand();
    case TCtlCommand::ccCancel:
      return Cancel();
  }
  return Exit_Usage;
}

}  // namespace

int RunCtl(int Argc, const char* const* Argv, std::ostream& Out, std::ostream& Err,
           const char* Token_Variable_Value) {
  TCtlOptions Options;
  if (const std::optional<int> Exit = ParseCtlOptions(Argc, Argv, Options, Out, Err)) return *Exit;
  const std::optional<std::string> Environment =
      Token_Variable_Value ? std::optional<std::string>(Token_Variable_Value) : std::nullopt;
  TToken Token = ResolveToken(Options.Token_File, Environment);
  if (!Token.Error.empty()) {
    Err << "portico-ctl: " << Token.Error << '\n';
    return Exit_Usage;
  }
  TApiServer Server;
  try {
    Server = ParseServerUrl(Options.Url);
  } catch (const TMessageError& E) {
    Err << "portico-ctl: " << E.what() << '\n';
    return Exit_Usage;
  }
  Server.Token = std::move(Token.Value);
  int Status = Exit_Usage;
  try {
    Status = TCtlRun(Options, std::move(Server), Out, Err).Run();
  } catch (const net::TNetError& E) {  // the name of the host did not resolve
    Err << "portico-ctl: " << E.what() << '\n';
    return Exit_Usage;
  }
  // What was shown is what the caller asked for: output lost (a full disk) is a failure.
  if (!Out.flush()) {
    Err << "portico-ctl: cannot write standard output\n";
    return Exit_Usage;
  }
  return Status;
}

}  // namespace portico::tools::ctl
