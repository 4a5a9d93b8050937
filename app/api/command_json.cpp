#include "app/api/command_json.h"

#include "text/json_writer.h"
#include "text/time_text.h"

#include <optional>

namespace portico::app {
namespace {

void WriteTime(TJsonWriter& W, const std::optional<commands::TCommandTime>& Time) {
  if (Time)
    W.Value(IsoTimeUtc(*Time));
  else
    W.Null();
}

template <typename TNumber>
void WriteNumber(TJsonWriter& W, const std::optional<TNumber>& Number) {
  if (Number)
    W.Value(*Number);
  else
    W.Null();
}

}  // namespace

std::string CommandJson(const commands::TCommandView& Command) {
  std::string Text;
  TJsonWriter W(Text);
  W.BeginObject();
  W.Key("Id").Value(Command.Id);
  W.Key("Device_Id").Value(Command.Device_Id);
  W.Key("Command").Value(Command.Command);
  W.Key("Process_Id");
  if (Command.Process_Id.value_or(0) != 0)
    W.Value(*Command.Process_Id);
  else
    W.Null();
  W.Key("Timeout").Value(Command.Timeout);
  W.Key("Resends").Value(Command.Resends);
  W.Key("Resends_Left").Value(Command.Resends_Left);
  W.Key("State").Value(commands::CommandStateName(Command.State));
  W.Key("Queued_By").Value(Command.Queued_By);
  W.Key("Queued").Value(IsoTimeUtc(Command.Queued));
  W.Key("Sent");
  WriteTime(W, Command.Sent);
  W.Key("Sent_In");
  WriteNumber(W, Command.Sent_In);
  W.Key("Completed");
  WriteTime(W, Command.Completed);
  W.Key("Completed_By");
  WriteNumber(W, Command.Completed_By);
  W.Key("Completed_Type");
  if (Command.Completed_Type)
    W.Value(*Command.Completed_Type);
  else
    W.Null();
  W.Key("Cancelled");
  WriteTime(W, Command.Cancelled);
  W.Key("Expired");
  WriteTime(W, Command.Expired);
  W.EndObject();
  return Text;
}

}  // namespace portico::app
