#include "tools/device/device_command.h"

#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"
#include "protocol/cipher_key.h"
#include "protocol/portico.h"
#include "protocol/vocabulary.h"
#include "text/decimal_text.h"
#include "tools/device/argument_warnings.h"
#include "tools/device/device_modes.h"
#include "tools/device/device_options.h"
#include "tools/device/device_request_builder.h"
#include "tools/device/message_arguments.h"
#include "tools/device/replay_requests.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

namespace portico::tools {
namespace {

struct TPreparedRequest {
  TRequestTarget Target;
  std::string Raw;  // as it goes on the wire
  // With --devices: one request for each device, the first of them Raw.
  std::vector<std::string> Fleet;
};

void ApplyCodePage(const TDeviceOptions& Options) {
  if (!Options.Code_Page) return;
  try {
    SetAnsiCodePage(*Options.Code_Page);
  } catch (const std::invalid_argument& E) {
    throw TMessageError(std::string("--codepage: ") + E.what());
  }
}

void Warn(const std::vector<std::string>& Warnings, std::ostream& Err) {
  for (const std::string& Warning : Warnings) Err << "portico-device: warning: " << Warning << '\n';
}

// The message as Devices devices send it: its Device_Id field (added when it names none, as
// 1) counts up from its value, one request for each.
std::vector<std::string> FleetRequests(std::vector<TMessageField> Fields, std::size_t Devices,
                                       const TBuildOptions& Build, const TRequestTarget& Target) {
  const int Device_Id_Index = static_cast<int>(TParamField::Device_Id);
  auto Field = std::find_if(Fields.begin(), Fields.end(), [&](const TMessageField& F) {
    return LongNameIndex(F.Name) == Device_Id_Index;
  });
  if (Field == Fields.end()) {
    Fields.push_back({u"Device_Id", u"1"});
    Field = std::prev(Fields.end());
  }
  const std::optional<std::uint32_t> First = ParseDecimal<std::uint32_t>(ToUtf8(Field->Value));
  if (!First || *First == 0 || Devices - 1 > UINT32_MAX - *First)
    throw TMessageError(
        "--devices counts up from the message's Device_Id: give it as a number "
        "from 1 to " +
        std::to_string(UINT32_MAX - (Devices - 1)));
  std::vector<std::string> Requests;
  Requests.reserve(Devices);
  for (std::size_t N = 0; N < Devices; ++N) {
    Field->Value = AsciiToText(std::to_string(*First + N));
    Requests.push_back(SerializeRequest(BuildDeviceRequest(Fields, Build, Target)));
  }
  return Requests;
}

// Reads the message arguments and builds the request they describe. Throws TMessageError
// with the message for standard error. Warnings about field names go to Err before the
// request is built, so that they are seen even when a later field stops the run.
TPreparedRequest PrepareRequest(const TDeviceOptions& Options, std::ostream& Err) {
  ApplyCodePage(Options);
  const auto Form = ParseDeviceForm(Options.Form);
  if (!Form)
    throw TMessageError("unknown --form \"" + Options.Form + "\": choose " + DeviceFormChoices());
  TPreparedRequest Prepared;
  Prepared.Target = ParseTargetUrl(Options.Url);
  std::vector<TMessageField> Fields;
  for (const std::string& Field : Options.Fields) Fields.push_back(ParseMessageField(Field));
  Warn(FieldNameWarnings(Fields), Err);
  TBuildOptions Build;
  Build.Form = *Form;
  Build.Crypto = Options.Crypto;
  Build.Password = FromUtf8(Options.Password);
  if (Options.Devices > 1) {
    Prepared.Fleet = FleetRequests(Fields, Options.Devices, Build, Prepared.Target);
    Prepared.Raw = Prepared.Fleet.front();
    return Prepared;
  }
  Prepared.Raw = SerializeRequest(BuildDeviceRequest(Fields, Build, Prepared.Target));
  return Prepared;
}

// Replay: the captures' requests, sent one by one or as a load; a torn or unreadable
// capture stops the run before anything is sent.
int RunReplay(const TDeviceOptions& Options, std::ostream& Out, std::ostream& Err,
              bool Err_Is_Terminal) {
  std::vector<TReplayRequest> Requests;
  TRequestTarget Target;
  try {
    ApplyCodePage(Options);
    Target = ParseTargetUrl(Options.Url);
    Requests = ReadReplayFiles(Options.Replay_Files, Target);
  } catch (const std::exception& E) {
    Err << "portico-device: " << FailureText(E) << '\n';
    return 2;
  }
  if (Options.Dry_Run) {
    for (const TReplayRequest& Request : Requests) WriteDryRun(Request.Raw, Out);
    return 0;
  }
  const net::TEndpoint Endpoint{Target.Host, Target.Port};
  if (Options.Count == 0) return ReplayOneByOne(Endpoint, Requests, Options, Out, Err);
  std::vector<std::string> Raw;
  Raw.reserve(Requests.size());
  for (TReplayRequest& Request : Requests) Raw.push_back(std::move(Request.Raw));
  return RunLoadAndSummarize(Endpoint, Raw, Options, Out, Err, Err_Is_Terminal);
}

}  // namespace

int RunDevice(int Argc, const char* const* Argv, std::ostream& Out, std::ostream& Err,
              bool Err_Is_Terminal) {
  TDeviceOptions Options;
  if (const std::optional<int> Exit = ParseDeviceOptions(Argc, Argv, Options, Out, Err))
    return *Exit;
  Warn(OptionWarnings(Options), Err);
  if (!Options.Replay_Files.empty()) return RunReplay(Options, Out, Err, Err_Is_Terminal);

  TPreparedRequest Prepared;
  try {
    Prepared = PrepareRequest(Options, Err);
  } catch (const std::exception& E) {
    Err << "portico-device: " << FailureText(E) << '\n';
    return 2;
  }

  if (Options.Dry_Run && !Prepared.Fleet.empty()) {
    for (const std::string& Raw : Prepared.Fleet) WriteDryRun(Raw, Out);
    return 0;
  }
  if (Options.Dry_Run) return WriteDryRun(Prepared.Raw, Out);
  const net::TEndpoint Endpoint{Prepared.Target.Host, Prepared.Target.Port};
  if (Options.Count > 0 && !Prepared.Fleet.empty())
    return RunLoadAndSummarize(Endpoint, Prepared.Fleet, Options, Out, Err, Err_Is_Terminal);
  if (Options.Count > 0)
    return RunLoadAndSummarize(Endpoint, Prepared.Raw, Options, Out, Err, Err_Is_Terminal);
  return SendOnceAndShow(Endpoint, Prepared.Raw, Options, Out, Err);
}

}  // namespace portico::tools
