#include "app/core/request_handler.h"

#include "app/core/reply_wire.h"

#include <exception>
#include <type_traits>
#include <utility>

namespace portico::app {
namespace {

// Makes a value where it is to live: an optional's emplace given this constructs the value
// from the call's result directly, with no temporary moved from and destroyed (a handled
// request has many members).
template <typename Make>
struct TMadeInPlace {
  Make Call;
  operator std::invoke_result_t<Make>() { return Call(); }
};
template <typename Make>
TMadeInPlace(Make) -> TMadeInPlace<Make>;

}  // namespace

TRequestHandler::TRequestHandler(const TSettingsSnapshot& Settings, TRequestObserver On_Answered)
    : FSettings(Settings), FOn_Answered(std::move(On_Answered)) {}

void TRequestHandler::IdHTTPServer1CommandGet(http::TDeviceRequest Request,
                                              std::shared_ptr<http::TRequestContext> Context,
                                              std::optional<TCaptureSpot> Captured) {
  const auto Received = std::chrono::system_clock::now();
  // Read before Answer reads the settings again (which may renew this thread's copy).
  const TServerSettings& Settings = *FSettings.Current();
  if (Settings.Response_Delay) {
    TResponseDelay Delay = ConvertResponseDelay(Settings.Response_Delay_Duration);
    if (!Delay.Error.empty()) {
      TRequestRecord Record;
      Record.Time_Received = Received;
      Record.Connection = Context->Connection();
      Record.Status = 500;
      Record.Failure = Delay.Error;
      Record.Captured = std::move(Captured);
      TAfterReply After_Reply = FOn_Answered ? FOn_Answered(std::move(Record)) : nullptr;
      Context->Reply(http::FailureReply(std::move(Delay.Error)), std::move(After_Reply));
      return;
    }
    if (Delay.Delay.count() > 0) {
      // The lambda takes the context over (moved, not copied): the connection's timer holds
      // the lambda, and with it the context, until the delayed answer. Waiting names the
      // context for this call, since the capture empties Context.
      http::TRequestContext& Waiting = *Context;
      Waiting.After(Delay.Delay, [this, Request = std::move(Request), Context = std::move(Context),
                                  Received, Captured = std::move(Captured)]() mutable {
        Answer(std::move(Request), *Context, Received, std::move(Captured));
      });
      return;
    }
  }
  Answer(std::move(Request), *Context, Received, std::move(Captured));
}

void TRequestHandler::Answer(http::TDeviceRequest Request, http::TRequestContext& Context,
                             std::chrono::system_clock::time_point Received,
                             std::optional<TCaptureSpot> Captured) {
  TRequestRecord Record;
  Record.Time_Received = Received;
  Record.Connection = Context.Connection();
  Record.Captured = std::move(Captured);
  http::TServerReply Reply;
  try {
    Record.Handled.emplace(TMadeInPlace{[&] { return HandleWithSettings(std::move(Request)); }});
    Reply = ServerReplyOf(Record.Handled->Reply);
  } catch (const std::exception& E) {
    Reply = http::FailureReply(E.what());
    Record.Failure = E.what();
  } catch (...) {
    Reply = http::FailureReply("unknown failure");
    Record.Failure = std::string(Reply.Body);
  }
  Record.Status = Reply.Status;
  TAfterReply After_Reply = FOn_Answered ? FOn_Answered(std::move(Record)) : nullptr;
  Context.Reply(std::move(Reply), std::move(After_Reply));
}

THandledRequest TRequestHandler::HandleWithSettings(http::TDeviceRequest Request) const {
  // This thread's copy stays the same while the request is handled: nothing in handling
  // reads the settings again.
  return app::HandleRequest(std::move(Request), FSettings.Current()->Request);
}

}  // namespace portico::app
