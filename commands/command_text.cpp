#include "commands/command_text.h"

#include "text/iso8859_9.h"
#include "text/utf8.h"

#include <cstdio>

namespace portico::commands {
namespace {

std::string CodePoint(char32_t C) {
  char Buffer[16];
  std::snprintf(Buffer, sizeof Buffer, "U+%04X", static_cast<unsigned>(C));
  return Buffer;
}

const char* LineBreakName(char32_t C) {
  if (C == U'\r') return "a CR";
  if (C == U'\n') return "an LF";
  if (C == U'\0') return "a NUL";
  return nullptr;
}

}  // namespace

std::string CheckCommandText(std::string_view Utf8, Text& Command) {
  Command.clear();
  if (!IsUtf8(Utf8)) return "the command is not UTF-8";
  if (Utf8.empty()) return "the command is empty";
  Text Converted = FromUtf8(Utf8);
  // Characters are counted as a reader counts them: a pair of surrogates is one.
  std::size_t Character = 0;
  for (std::size_t i = 0; i < Converted.size(); ++i) {
    char32_t C = Converted[i];
    if (C >= 0xD800 && C <= 0xDBFF && i + 1 < Converted.size())
      C = 0x10000 + ((C - 0xD800) << 10) + (Converted[++i] - 0xDC00);
    ++Character;
    const std::string Place = " at character " + std::to_string(Character);
    if (const char* Break = LineBreakName(C))
      return std::string("the command is not one line: ") + Break + Place;
    if (Character > Max_Command_Characters)
      return "the command is longer than " + std::to_string(Max_Command_Characters) + " characters";
    if (Iso8859_9ByteOf(C) < 0)
      return "the command holds a character ISO-8859-9 cannot carry: " + CodePoint(C) + Place;
  }
  Command = std::move(Converted);
  return {};
}

}  // namespace portico::commands
