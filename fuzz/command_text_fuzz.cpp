// Fuzz target: a command's text as the web API hands it to the command queue.
//
// Input: the bytes of one command (any bytes: invalid UTF-8, line breaks, characters
// ISO-8859-9 cannot carry, more than 4096 characters).
// Properties: CheckCommandText refuses with a reason and no text, or accepts a text of at
// most 4096 characters, without CR, LF or NUL, every character one ISO-8859-9 byte, that
// is the input read as UTF-8; the queue refuses exactly what the check refuses (400), and
// a command it queues is what the next reply of its device carries, and only that one.
#include "app/core/reply_wire.h"
#include "commands/command_queue.h"
#include "commands/command_text.h"
#include "fuzz/fuzz_check.h"
#include "text/iso8859_9.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace portico;
using portico::fuzz::FuzzCheck;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string Input(reinterpret_cast<const char*>(Data), Size);
  Text Command;
  const std::string Reason = commands::CheckCommandText(Input, Command);

  commands::TCommandQueue Queue;
  commands::TCommandRequest Request;
  Request.Device_Id = 1;
  Request.Command = Input;
  const commands::TCommandResult Result = Queue.Queue(Request);

  if (!Reason.empty()) {
    FuzzCheck(Command.empty(), "a refused command gives no text");
    FuzzCheck(!Result && Result.Refusal.Status == 400 && Result.Refusal.Reason == Reason,
              "the queue refuses what the check refuses, with its reason");
    FuzzCheck(Queue.TakeForReply(1).Empty(), "a refused command is never carried");
    return 0;
  }
  FuzzCheck(!Command.empty() && Command.size() <= commands::Max_Command_Characters,
            "an accepted command holds 1 to 4096 characters");
  FuzzCheck(Command == FromUtf8(Input), "an accepted command is its UTF-8 read");
  for (const char16_t C : Command) {
    FuzzCheck(C != u'\r' && C != u'\n' && C != u'\0', "an accepted command is one line");
    FuzzCheck(Iso8859_9ByteOf(C) >= 0, "every character is one ISO-8859-9 byte");
  }
  const std::string Bytes = app::TextToIso8859_9(Command);
  FuzzCheck(Bytes.size() == Command.size(), "one byte a character on the wire");
  for (std::size_t i = 0; i < Bytes.size(); ++i)
    FuzzCheck(Bytes[i] != '?' || Command[i] == u'?', "no character is replaced on the wire");

  FuzzCheck(static_cast<bool>(Result), "the queue takes what the check accepts");
  commands::TCommandDelivery Delivery = Queue.TakeForReply(1);
  FuzzCheck(Delivery.Commands().size() == 1 && Delivery.Commands()[0].Command == Command,
            "the next reply carries the command as checked");
  FuzzCheck(Queue.TakeForReply(1).Empty(), "no second reply carries it meanwhile");
  return 0;
}
