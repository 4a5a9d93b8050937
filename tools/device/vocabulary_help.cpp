/*
 * Builds the part of a help text that lists field names and message types. The field names come
 * from the protocol's ParamNames table and follow it by themselves, whereas the message types are
 * described in a table here, which needs a new row for each new type.
 */
#include "tools/device/vocabulary_help.h"

#include "protocol/http_params.h"
#include "protocol/vocabulary.h"

#include <string_view>

namespace portico::tools {
namespace {

struct TMessageTypeHelp {
  THttpMessageType Value;
  std::string_view Name;
  std::string_view Meaning;
};

// The printed number is taken from the enumerator, so only name and meaning are written by hand.
constexpr TMessageTypeHelp MessageTypes[] = {
    {hmtNone, "None", "no message type"},
    {hmtRead_Card, "Read_Card", "a card was read (Card_Id, Reader_Num)"},
    {hmtI_Am_Here, "I_Am_Here", "the device announces that it is on line"},
    {hmtLog_Record, "Log_Record", "a record of the device's log (Log_Event, Log_Time)"},
    {hmtCompleted, "Completed", "the device finished a command (Completed_Type)"},
};

// Wide enough for the longest name and its short name, so that three columns fit in 80.
constexpr std::size_t ColumnWidth = 26;

// Text of Width or more characters comes back unchanged, with no space after it, so a column must
// be wider than its longest entry.
std::string Padded(std::string Text, std::size_t Width) {
  if (Text.size() < Width) Text.append(Width - Text.size(), ' ');
  return Text;
}

std::string FieldNamesHelp() {
  std::string Help =
      "Field names (any letter case) and their short names, used by --form multipart:\n";
  for (std::size_t i = 0; i < ParamNames.size(); ++i) {
    // A row ends after every third entry or at the last one, so a short final row still gets its
    // line break: with seven names, entry 6 both begins and ends a row.
    const bool Line_End = i % 3 == 2 || i + 1 == ParamNames.size();
    const std::string Entry =
        ToUtf8(ParamNames[i].Long_Name) + " " + ToUtf8(ParamNames[i].Short_Name);
    Help += (i % 3 == 0 ? "  " : "") + (Line_End ? Entry + "\n" : Padded(Entry, ColumnWidth));
  }
  return Help;
}

std::string MessageTypesHelp() {
  std::string Help = "Message_Type values:\n";
  for (const TMessageTypeHelp& Type : MessageTypes)
    Help += "  " + std::to_string(static_cast<unsigned>(Type.Value)) + "  " +
            Padded(std::string(Type.Name), 12) + std::string(Type.Meaning) + "\n";
  return Help;
}

}  // namespace

std::string VocabularyHelp() { return FieldNamesHelp() + "\n" + MessageTypesHelp(); }

}  // namespace portico::tools
