#include "app/api/device_routes.h"

#include "app/api/command_body.h"
#include "app/api/command_json.h"
#include "app/host/device_json.h"
#include "text/decimal_text.h"
#include "text/json_writer.h"
#include "web/wait_query.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace portico::app {
namespace {

using web::ErrorResponse;
using web::JsonResponse;
using web::TApiCall;
using web::TWebResponse;

constexpr std::string_view No_Roster = "the server keeps no roster of devices now";
constexpr std::string_view No_Queue = "the server takes no commands now";

std::size_t QueuedFor(const TApiHosts& Hosts, const devices::TDeviceKey& Key) {
  return Hosts.Commands && Key.Device_Id() != 0 ? Hosts.Commands->Queued(Key.Device_Id()) : 0;
}

// The device a path names, or the 400 that says how one is named.
std::optional<devices::TDeviceKey> DeviceOf(const TApiCall& Call, TWebResponse& Refusal) {
  auto Key = devices::TDeviceKey::Parse(Call.Id);
  if (!Key)
    Refusal = ErrorResponse(400,
                            "a device is named by its Device_Id (from 1, as \"7\") or as "
                            "peer:ADDRESS (\"peer:127.0.0.1\")");
  return Key;
}

// The Device_Id of a device that takes commands, or the refusal.
std::optional<std::uint32_t> CommandedDevice(const TApiCall& Call, TWebResponse& Refusal) {
  const auto Key = DeviceOf(Call, Refusal);
  if (!Key) return std::nullopt;
  if (Key->Device_Id() == 0) {
    Refusal = ErrorResponse(409,
                            "a device known by its address only (peer:) cannot be given "
                            "commands: they go to a Device_Id");
    return std::nullopt;
  }
  return Key->Device_Id();
}

// The command Id of a path, or the 400.
std::optional<std::uint64_t> CommandIdOf(const TApiCall& Call, TWebResponse& Refusal) {
  const auto Id = ParseDecimal<std::uint64_t>(Call.Id);
  if (!Id || *Id == 0) {
    Refusal = ErrorResponse(400, "a command's Id is a number from 1");
    return std::nullopt;
  }
  return Id;
}

TWebResponse NoCommand(std::uint64_t Id) {
  return ErrorResponse(404, "no command " + std::to_string(Id) + " (not kept any more?)");
}

TWebResponse ListDevices(const TApiHosts& Hosts) {
  if (!Hosts.Roster) return ErrorResponse(503, No_Roster);
  std::string Text;
  TJsonWriter W(Text);
  W.BeginObject().Key("devices").BeginArray();
  for (const devices::TDeviceView& View : Hosts.Roster->Snapshot())
    W.Raw(DeviceJson(View, QueuedFor(Hosts, View.Key)));
  W.EndArray().EndObject();
  return JsonResponse(std::move(Text));
}

TWebResponse GetDevice(const TApiHosts& Hosts, const TApiCall& Call) {
  if (!Hosts.Roster) return ErrorResponse(503, No_Roster);
  TWebResponse Refusal;
  const auto Key = DeviceOf(Call, Refusal);
  if (!Key) return Refusal;
  const auto View = Hosts.Roster->Find(*Key);
  if (!View) return ErrorResponse(404, "no device " + Key->Text() + " is known");
  return JsonResponse(DeviceJson(*View, QueuedFor(Hosts, *Key)));
}

TWebResponse ForgetDevice(const TApiHosts& Hosts, const TApiCall& Call) {
  if (!Hosts.Roster) return ErrorResponse(503, No_Roster);
  TWebResponse Refusal;
  const auto Key = DeviceOf(Call, Refusal);
  if (!Key) return Refusal;
  if (!Hosts.Roster->Forget(*Key))
    return ErrorResponse(404, "no device " + Key->Text() + " is known");
  TWebResponse Response;
  Response.Status = 204;
  return Response;
}

TWebResponse ListCommands(const TApiHosts& Hosts, const TApiCall& Call) {
  if (!Hosts.Commands) return ErrorResponse(503, No_Queue);
  TWebResponse Refusal;
  const auto Device_Id = CommandedDevice(Call, Refusal);
  if (!Device_Id) return Refusal;
  std::string Text;
  TJsonWriter W(Text);
  W.BeginObject().Key("commands").BeginArray();
  for (const commands::TCommandView& Command : Hosts.Commands->List(*Device_Id))
    W.Raw(CommandJson(Command));
  W.EndArray().EndObject();
  return JsonResponse(std::move(Text));
}

TWebResponse QueueCommand(const TApiHosts& Hosts, const TApiCall& Call) {
  if (!Hosts.Commands) return ErrorResponse(503, No_Queue);
  TWebResponse Refusal;
  const auto Device_Id = CommandedDevice(Call, Refusal);
  if (!Device_Id) return Refusal;
  std::string Error;
  auto Body = ParseCommandBody(Call.Body, Error);
  if (!Body) return ErrorResponse(400, Error);
  commands::TCommandRequest Request;
  Request.Device_Id = *Device_Id;
  Request.Command = std::move(Body->Command);
  Request.Process_Id = Body->Process_Id;
  Request.Timeout = Body->Timeout;
  Request.Resends = Body->Resends.value_or(0);
  Request.Queued_By = std::string(Call.Request.Peer_Address);
  Request.Time = std::chrono::system_clock::now();
  const commands::TCommandResult Result = Hosts.Commands->Queue(Request);
  if (!Result) return ErrorResponse(Result.Refusal.Status, Result.Refusal.Reason);
  return JsonResponse(CommandJson(*Result.Command), 201);
}

TWebResponse GetCommand(const TApiHosts& Hosts, const TApiCall& Call) {
  if (!Hosts.Commands) return ErrorResponse(503, No_Queue);
  TWebResponse Refusal;
  const auto Id = CommandIdOf(Call, Refusal);
  if (!Id) return Refusal;
  const auto Command = Hosts.Commands->Get(*Id);
  if (!Command) return NoCommand(*Id);
  return JsonResponse(CommandJson(*Command));
}

TWebResponse CancelCommand(const TApiHosts& Hosts, const TApiCall& Call) {
  if (!Hosts.Commands) return ErrorResponse(503, No_Queue);
  TWebResponse Refusal;
  const auto Id = CommandIdOf(Call, Refusal);
  if (!Id) return Refusal;
  const commands::TCommandResult Result = Hosts.Commands->Cancel(*Id);
  if (!Result) return ErrorResponse(Result.Refusal.Status, Result.Refusal.Reason);
  return JsonResponse(CommandJson(*Result.Command));
}

TWebResponse WaitForCommand(const TApiHosts& Hosts, const TApiCall& Call) {
  if (!Hosts.Commands) return ErrorResponse(503, No_Queue);
  TWebResponse Refusal;
  const auto Id = CommandIdOf(Call, Refusal);
  if (!Id) return Refusal;
  std::string Error;
  const auto Asked = web::ParseWaitQuery(Call.Query, false, Error);
  if (!Asked) return ErrorResponse(400, Error);
  if (!Hosts.Commands->Get(*Id)) return NoCommand(*Id);
  commands::TCommandQueue* const Queue = Hosts.Commands;
  web::TWait Wait;
  Wait.Timeout = Asked->Timeout;
  Wait.Timeout_Reason = "command " + std::to_string(*Id) + " was not settled within " +
                        std::to_string(Asked->Timeout.count()) + " s";
  Wait.Start = [Queue, Id = *Id](web::TRespond Given) -> std::function<void()> {
    const auto Respond = std::make_shared<const web::TRespond>(std::move(Given));
    // Whether it was told (at once, within WhenSettled, or later on another thread).
    const auto Told = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t Number =
        Queue->WhenSettled(Id, [Respond, Told](const commands::TCommandView& Command) {
          Told->store(true);
          (*Respond)(JsonResponse(CommandJson(Command)));
        });
    // Not waiting and not told: forgotten since it was looked at.
    if (Number == 0 && !Told->load()) (*Respond)(NoCommand(Id));
    return [Queue, Number] {
      if (Number != 0) Queue->ForgetWait(Number);
    };
  };
  TWebResponse Response;
  Response.Wait = std::move(Wait);
  return Response;
}

}  // namespace

std::vector<web::TApiRoute> DeviceRoutes(TApiHosts Hosts) {
  const auto Route = [Hosts](std::string Method, std::string Pattern, auto Answer) {
    return web::TApiRoute{std::move(Method), std::move(Pattern),
                          [Hosts, Answer](const TApiCall& Call) { return Answer(Hosts, Call); }};
  };
  return {
      Route("GET", "/api/devices",
            [](const TApiHosts& H, const TApiCall&) { return ListDevices(H); }),
      Route("GET", "/api/devices/{id}", GetDevice),
      Route("DELETE", "/api/devices/{id}", ForgetDevice),
      Route("GET", "/api/devices/{id}/commands", ListCommands),
      Route("POST", "/api/devices/{id}/commands", QueueCommand),
      Route("GET", "/api/commands/{id}", GetCommand),
      Route("DELETE", "/api/commands/{id}", CancelCommand),
      Route("GET", "/api/commands/{id}/wait", WaitForCommand),
  };
}

}  // namespace portico::app
