#include "tools/device/device_modes.h"

#include "protocol/ansi_code_page.h"
#include "protocol/reply_envelope_text.h"
#include "text/text.h"
#include "tools/device/message_error.h"
#include "tools/device/net/http_client.h"
#include "tools/device/net/load_runner.h"
#include "tools/device/replay_requests.h"

#include <boost/system/system_error.hpp>

#include <csignal>
#include <new>
#include <ostream>
#include <system_error>

namespace portico::tools {

std::string FailureText(const std::exception& Failure) {
  // The tool's own errors are tested first because their text is already written for the user. The
  // casts are on pointers, so a type that does not match gives null and falls through to the next
  // test.
  if (dynamic_cast<const net::TNetError*>(&Failure) != nullptr ||
      dynamic_cast<const TMessageError*>(&Failure) != nullptr)
    return Failure.what();
  if (dynamic_cast<const std::bad_alloc*>(&Failure) != nullptr) return "out of memory";
  // Both carry "function: text [category:number]" in what(); the code's message is the text.
  if (const auto* System = dynamic_cast<const std::system_error*>(&Failure))
    return "system error: " + System->code().message();
  // Boost's exception is not a std::system_error, so the test above does not catch it.
  if (const auto* Boost = dynamic_cast<const boost::system::system_error*>(&Failure))
    return "system error: " + Boost->code().message();
  return std::string("unexpected failure: ") + Failure.what();
}

int WriteDryRun(const std::string& Raw_Request, std::ostream& Out) {
  // Nothing is added after the bytes, so a replay's dry run, which calls this once per request,
  // leaves the requests back to back.
  Out << Raw_Request;
  Out.flush();
  return 0;
}

int SendOnceAndShow(const net::TEndpoint& Endpoint, const std::string& Raw_Request,
                    const TDeviceOptions& Options, std::ostream& Out, std::ostream& Err) {
  try {
    const net::TReply Reply = net::SendOnce(Endpoint, Raw_Request, Options.Timeout);
    // Printed before any deciphering, so a failure further down still leaves the reply on Out,
    // though the status is then 1.
    Out << "HTTP/1.1 " << Reply.Status << ' ' << Reply.Reason << '\n' << Reply.Body;
    if (!Reply.Body.empty() && Reply.Body.back() != '\n') Out << '\n';
    std::optional<TReplyEnvelope> Envelope = ReadReplyEnvelope(AnsiBytesToText(
        reinterpret_cast<const std::uint8_t*>(Reply.Body.data()), Reply.Body.size()));
    if (Options.Crypto) {
      if (const auto Deciphered = DecipherReply(Reply.Body, FromUtf8(Options.Password))) {
        // An envelope readable in the reply as it came is kept; the deciphered text is searched
        // only when there was none.
        if (!Envelope) Envelope = ReadReplyEnvelope(*Deciphered);
        Out << "-- deciphered reply --\n";
        std::string Text = ToUtf8(*Deciphered);
        // Drops the CR of each CR LF, so "a\r\nb" is shown as "a\nb"; a CR with no LF behind it
        // stays.
        for (std::size_t At; (At = Text.find("\r\n")) != std::string::npos;) Text.erase(At, 1);
        Out << Text;
        if (!Text.empty() && Text.back() != '\n') Out << '\n';
      }
    }
    if (Envelope) Out << ShowReplyCommands(*Envelope);
    return Reply.Status >= 200 && Reply.Status < 300 ? 0 : 1;
  } catch (const std::exception& E) {
    Err << "portico-device: " << FailureText(E) << '\n';
    return 1;
  }
}

int RunLoadAndSummarize(const net::TEndpoint& Endpoint, const std::string& Raw_Request,
                        const TDeviceOptions& Options, std::ostream& Out, std::ostream& Err,
                        bool Err_Is_Terminal) {
  return RunLoadAndSummarize(Endpoint, std::vector<std::string>{Raw_Request}, Options, Out, Err,
                             Err_Is_Terminal);
}

int RunLoadAndSummarize(const net::TEndpoint& Endpoint,
                        const std::vector<std::string>& Raw_Requests, const TDeviceOptions& Options,
                        std::ostream& Out, std::ostream& Err, bool Err_Is_Terminal) {
  try {
    net::TLoadOptions Load;
    Load.Count = Options.Count;
    Load.Concurrency = Options.Concurrency;
    Load.Timeout = Options.Timeout;
    Load.Rate = Options.Rate;
    Load.Show_Progress = Err_Is_Terminal;
    Load.Stop_Signals = {SIGINT, SIGTERM};
    const net::TLoadSummary Summary = net::RunLoad(Endpoint, Raw_Requests, Load, Err);
    net::PrintLoadSummary(Summary, Out);
    // Stopped: the shell's convention for a program ended by a signal.
    if (Summary.Stopped_By != 0) return 128 + Summary.Stopped_By;
    std::size_t Good = 0;
    for (const auto& [Status, Replies] : Summary.Replies_By_Status)
      if (Status >= 200 && Status < 300) Good += Replies;
    return Good == Options.Count ? 0 : 1;
  } catch (const std::exception& E) {
    Err << "portico-device: " << FailureText(E) << '\n';
    return 1;
  }
}

int ReplayOneByOne(const net::TEndpoint& Endpoint, const std::vector<TReplayRequest>& Requests,
                   const TDeviceOptions& Options, std::ostream& Out, std::ostream& Err) {
  int Status = 0;
  for (const TReplayRequest& Request : Requests) {
    Out << "-- request " << Request.Number << ": " << Request.File << ", byte offset "
        << Request.Offset << " --\n";
    // The status only goes from 0 to 1, so a later success does not hide an earlier failure. An
    // empty list gives 0.
    if (SendOnceAndShow(Endpoint, Request.Raw, Options, Out, Err) != 0) Status = 1;
  }
  return Status;
}

}  // namespace portico::tools
