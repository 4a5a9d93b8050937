// Reading a reply envelope as a device does: the session line, "{", the commands one a
// line, "}", each line ended by CR LF; deciphered first when it came as hexadecimal text.
// The device tool shows what it was answered, the server what it answered.
#pragma once

#include "text/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portico {

struct TReplyEnvelope {
  Text Session_Id;
  std::vector<Text> Commands;
};

// When Body is the hexadecimal text of an enciphered reply envelope, its deciphered text
// (with the key a server derives from the same password); nothing otherwise. Line ends
// behind the digits are left out.
std::optional<Text> DecipherReply(std::string_view Body, TextView Password);
// The same with the key itself, for the hexadecimal text as the server holds it.
std::optional<Text> DecipherReply(TextView Hex, std::uint64_t Key);

// The envelope in Reply_Text, or nothing when the text is not one (the server's fixed
// reply, an enciphered envelope not yet deciphered). Bare LF line ends are taken too.
std::optional<TReplyEnvelope> ReadReplyEnvelope(TextView Reply_Text);

// The lines portico-device prints for an envelope's commands: a heading with their count,
// then each command escaped as the server's log escapes device text, so that a command
// holding a line break still takes one line.
std::string ShowReplyCommands(const TReplyEnvelope& Envelope);

}  // namespace portico
