#include "app/core/request_handler.h"

#include "app/core/reply_wire.h"

#include <exception>
#include <utility>

namespace portico::app {

TRequestHandler::TRequestHandler(TWindowThread& Window, TLog& Log,
                                 const TSettingsSnapshot& Settings, TRequestObserver On_Handled)
    : FWindow(Window), FLog(Log), FSettings(Settings), FOn_Handled(std::move(On_Handled)) {}

void TRequestHandler::IdHTTPServer1CommandGet(http::TDeviceRequest Request,
                                              std::shared_ptr<http::TRequestContext> Context) {
  const auto Received = std::chrono::system_clock::now();
  const std::shared_ptr<const TServerSettings> Settings = FSettings.Get();
  if (Settings->Response_Delay) {
    TResponseDelay Delay = ConvertResponseDelay(Settings->Response_Delay_Duration);
    if (!Delay.Error.empty()) {
      Context->Reply({500, Failure_Content_Type, std::move(Delay.Error)});
      return;
    }
    if (Delay.Delay.count() > 0) {
      // The context stays alive in its own timer; the copy in the lambda only names it.
      http::TRequestContext& Waiting = *Context;
      Waiting.After(Delay.Delay, [this, Request = std::move(Request), Context = std::move(Context),
                                  Received]() mutable {
        HandOff(std::move(Request), std::move(Context), Received);
      });
      return;
    }
  }
  HandOff(std::move(Request), std::move(Context), Received);
}

void TRequestHandler::HandOff(http::TDeviceRequest Request,
                              std::shared_ptr<http::TRequestContext> Context,
                              std::chrono::system_clock::time_point Received) {
  FWindow.Post([this, Request = std::move(Request), Context = std::move(Context), Received] {
    Answer(Request, *Context, Received);
  });
}

void TRequestHandler::Answer(const http::TDeviceRequest& Request, http::TRequestContext& Context,
                             std::chrono::system_clock::time_point Received) {
  TRequestRecord Record;
  Record.Time_Received = Received;
  Record.Connection = Context.Connection();
  http::TServerReply Reply;
  THandledRequest Handled;
  try {
    Handled = HandleRequest(Request);
    Reply = {200, ReplyContentType(Handled.Reply), ReplyBody(Handled.Reply)};
    Record.Handled = &Handled;
  } catch (const std::exception& E) {
    Reply = {500, Failure_Content_Type, E.what()};
    Record.Failure = E.what();
  } catch (...) {
    Reply = {500, Failure_Content_Type, "unknown failure"};
    Record.Failure = Reply.Body;
  }
  Record.Status = Reply.Status;
  Context.Reply(std::move(Reply));
  if (FOn_Handled) FOn_Handled(Record);
}

THandledRequest TRequestHandler::HandleRequest(const http::TDeviceRequest& Request) {
  const std::shared_ptr<const TServerSettings> Settings = FSettings.Get();
  THandledRequest Handled = app::HandleRequest(Request, Settings->Request);
  TLogUpdate Update(FLog);
  ShowParams(Handled);
  ShowReply(Handled.Reply);
  return Handled;
}

void TRequestHandler::ShowParams(const THandledRequest& Handled) {
  TLogUpdate Update(FLog);
  if (Handled.Clear_Log) FLog.Clear();
  const std::size_t Entry_Lines = Handled.Log_Lines.size() >= 2 ? Handled.Log_Lines.size() - 2 : 0;
  for (std::size_t i = 0; i < Entry_Lines; ++i) FLog.Add(Handled.Log_Lines[i]);
}

void TRequestHandler::ShowReply(const TReply& Reply) {
  TLogUpdate Update(FLog);
  FLog.Add(Text());
  FLog.Add(ReplyShownInLog(Reply));
}

}  // namespace portico::app
