#include "tools/ctl/ctl_output.h"

#include "text/shown_text.h"
#include "text/utf8.h"
#include "tools/ctl/message_type_name.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace portico::tools::ctl {
namespace {

const TJson* Member(const TJson& Object, std::string_view Name) {
  if (!Object.is_object()) return nullptr;
  const auto Found = Object.find(Name);
  return Found == Object.end() ? nullptr : &*Found;
}

std::string MemberText(const TJson& Object, std::string_view Name) {
  const TJson* Value = Member(Object, Name);
  return Value ? ValueText(*Value) : "-";
}

// Seconds with one decimal: "20.0 s", or with a sign for an offset: "+90.2 s".
std::string SecondsMember(const TJson& Object, std::string_view Name, bool Signed) {
  const TJson* Value = Member(Object, Name);
  if (!Value || !Value->is_number()) return "-";
  char Text[64];
  std::snprintf(Text, sizeof Text, Signed ? "%+.1f s" : "%.1f s", Value->get<double>());
  return Text;
}

std::string RequestsTotal(const TJson& Device) {
  const TJson* Requests = Member(Device, "Requests");
  if (!Requests || !Requests->is_object()) return "-";
  std::uint64_t Total = 0;
  for (const auto& Count : Requests->items())
    if (Count.value().is_number_unsigned()) Total += Count.value().get<std::uint64_t>();
  return std::to_string(Total);
}

std::string TypeMember(const TJson& Record) {
  const TJson* Value = Member(Record, "Message_Type");
  if (!Value || !Value->is_number_unsigned()) return Value ? ValueText(*Value) : "-";
  const auto Number = Value->get<std::uint64_t>();
  return Number <= UINT32_MAX ? MessageTypeText(static_cast<std::uint32_t>(Number))
                              : std::to_string(Number);
}

std::string ScalarText(const TJson& Value) {
  if (Value.is_string()) return Shown(Value.get_ref<const std::string&>());
  if (Value.is_null()) return "-";
  return Value.dump();
}

struct TColumn {
  std::string_view Heading;
  std::function<std::string(const TJson&)> Cell;
};

// Rows (a JSON array) as a table under the headings; every cell is already escaped, so
// its width is its count of characters.
std::string Table(const TJson* Rows, const std::vector<TColumn>& Columns) {
  std::vector<std::vector<std::string>> Cells;
  Cells.emplace_back();
  for (const TColumn& Column : Columns) Cells.back().emplace_back(Column.Heading);
  if (Rows && Rows->is_array())
    for (const TJson& Row : *Rows) {
      Cells.emplace_back();
      for (const TColumn& Column : Columns) Cells.back().push_back(Column.Cell(Row));
    }
  std::vector<std::size_t> Widths(Columns.size(), 0);
  for (const auto& Line : Cells)
    for (std::size_t I = 0; I < Line.size(); ++I)
      Widths[I] = std::max(Widths[I], Utf8CharacterCount(Line[I]));
  std::string Out;
  for (const auto& Line : Cells) {
    std::string Text;
    for (std::size_t I = 0; I < Line.size(); ++I) {
      Text += Line[I];
      if (I + 1 < Line.size()) Text.append(Widths[I] - Utf8CharacterCount(Line[I]) + 2, ' ');
    }
    Out += Text + '\n';
  }
  return Out;
}

}  // namespace

std::string Shown(std::string_view Utf8) { return ShownUtf8BytesInLog(Utf8); }

std::string ValueText(const TJson& Value) {
  if (!Value.is_object() && !Value.is_array()) return ScalarText(Value);
  // The API's values nest one level at most (Requests); a deeper one is not followed, so
  // that an answer nested a million deep costs no stack.
  std::string Text;
  for (const auto& Item : Value.items()) {
    if (!Text.empty()) Text += ", ";
    if (Value.is_object()) Text += Shown(Item.key()) + "=";
    const TJson& Inner = Item.value();
    Text += Inner.is_object() ? "{...}" : Inner.is_array() ? "[...]" : ScalarText(Inner);
  }
  return Text;
}

std::string FieldLines(const TJson& Object) {
  if (!Object.is_object()) return ValueText(Object) + '\n';
  std::size_t Width = 0;
  for (const auto& Item : Object.items())
    Width = std::max(Width, Utf8CharacterCount(Shown(Item.key())));
  std::string Out;
  for (const auto& Item : Object.items()) {
    const std::string Name = Shown(Item.key());
    Out += Name + ":" + std::string(Width - Utf8CharacterCount(Name) + 1, ' ') +
           ValueText(Item.value()) + '\n';
  }
  return Out;
}

std::string DevicesTable(const TJson& Devices) {
  return Table(
      Member(Devices, "devices"),
      {
          {"Device", [](const TJson& D) { return MemberText(D, "Device"); }},
          {"State", [](const TJson& D) { return MemberText(D, "State"); }},
          {"Last seen", [](const TJson& D) { return MemberText(D, "Last_Seen"); }},
          {"Interval",
           [](const TJson& D) { return SecondsMember(D, "Heartbeat_Interval", false); }},
          {"Clock offset", [](const TJson& D) { return SecondsMember(D, "Clock_Offset", true); }},
          {"Requests", RequestsTotal},
          {"Queued", [](const TJson& D) { return MemberText(D, "Queued_Commands"); }},
      });
}

std::string RecordsTable(const TJson& Records) {
  return Table(Member(Records, "records"),
               {
                   {"Id", [](const TJson& R) { return MemberText(R, "Id"); }},
                   {"Time", [](const TJson& R) { return MemberText(R, "Time_Received"); }},
                   {"Device", [](const TJson& R) { return MemberText(R, "Device_Id"); }},
                   {"Type", TypeMember},
                   {"Card", [](const TJson& R) { return MemberText(R, "Card_Id"); }},
                   {"Session", [](const TJson& R) { return MemberText(R, "Session_Id"); }},
                   {"Peer", [](const TJson& R) { return MemberText(R, "Peer_Address"); }},
                   {"Params", [](const TJson& R) { return MemberText(R, "Params"); }},
               });
}

std::string CommandStateLine(const TJson& Command) {
  std::string Line = "command " + MemberText(Command, "Id") + ": " + MemberText(Command, "State");
  if (const TJson* Type = Member(Command, "Completed_Type"); Type && !Type->is_null())
    Line += " (" + ValueText(*Type) + ")";
  return Line + '\n';
}

}  // namespace portico::tools::ctl
