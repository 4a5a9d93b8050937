#include "records/compact_record.h"

#include <cstddef>
#include <cstring>

namespace portico::records {
namespace {

// Both groups stand just before this member, which opens the record's last object:
// Carried after it is an array of names, so the text's last "{" is Screen's. A quote is
// escaped inside a JSON string, so the keys' bytes below can only be the members
// themselves.
constexpr std::string_view Screen_Key = ",\"Screen\":";
constexpr std::string_view Zones_Key = ",\"Group_Access_Zones\":";
constexpr std::string_view Sensors_Key = ",\"Sensors\":";
constexpr int Zone_Count = 16;
constexpr int Reader_Count = 16;

std::string Repeated(std::string_view Item, int Count) {
  std::string Text;
  for (int i = 0; i < Count; ++i) Text.append(i ? "," : "").append(Item);
  return Text;
}

// A group's member with its key, as it stands in a whole record.
const std::string& ZonesMember() {
  static const std::string Member = std::string(Zones_Key) + std::string(DefaultZonesJson());
  return Member;
}
const std::string& SensorsMember() {
  static const std::string Member = std::string(Sensors_Key) + std::string(DefaultSensorsJson());
  return Member;
}

// Where ,"Screen": begins in Text; npos when Text is not a record of ours.
std::size_t ScreenAt(std::string_view Text) {
  const void* Brace = Text.empty() ? nullptr : ::memrchr(Text.data(), '{', Text.size());
  if (!Brace) return std::string_view::npos;
  const auto Open = static_cast<std::size_t>(static_cast<const char*>(Brace) - Text.data());
  if (Open < Screen_Key.size() ||
      Text.substr(Open - Screen_Key.size(), Screen_Key.size()) != Screen_Key)
    return std::string_view::npos;
  return Open - Screen_Key.size();
}

// Where Key first stands in Text, npos when nowhere.
std::size_t Find(std::string_view Text, std::string_view Key) {
  const void* At = ::memmem(Text.data(), Text.size(), Key.data(), Key.size());
  return At ? static_cast<std::size_t>(static_cast<const char*>(At) - Text.data())
            : std::string_view::npos;
}

bool EndsWith(std::string_view Text, std::string_view End) {
  return Text.size() >= End.size() && Text.substr(Text.size() - End.size()) == End;
}

}  // namespace

std::string_view DefaultZonesJson() {
  static const std::string Text =
      "{\"Enable\":false,\"Zones\":[" +
      Repeated("{\"Group_Id\":0,\"Capacity\":0,\"AccessCount\":0}", Zone_Count) + "]}";
  return Text;
}

std::string_view DefaultSensorsJson() {
  static const std::string Text =
      "{\"EmergencyExit\":false,\"Fire\":false,\"Alarm\":false,\"TamperSwitch\":false,"
      "\"ExtraSensor1\":false,\"ExtraSensor2\":false,\"Readers\":[" +
      Repeated("{\"Sensor1\":false,\"Sensor2\":false,\"Exit\":false}", Reader_Count) + "]}";
  return Text;
}

void CompactRecordInto(std::string_view Whole, std::string& Compact) {
  const std::size_t Screen = ScreenAt(Whole);
  if (Screen == std::string_view::npos) {
    Compact.assign(Whole);
    return;
  }
  const std::string_view Head = Whole.substr(0, Screen);
  // Most often both are the defaults: two comparisons back from Screen.
  const bool Sensors_Default = EndsWith(Head, SensorsMember());
  const std::size_t Sensors =
      Sensors_Default ? Screen - SensorsMember().size() : Find(Head, Sensors_Key);
  // Without Sensors this is not the writer's record: reading it back would add one.
  if (Sensors == std::string_view::npos) {
    Compact.assign(Whole);
    return;
  }
  const std::string_view Before_Sensors = Head.substr(0, Sensors);
  const bool Zones_Default = EndsWith(Before_Sensors, ZonesMember());
  Compact.clear();
  Compact.reserve(Whole.size());
  Compact.append(Zones_Default ? Before_Sensors.substr(0, Sensors - ZonesMember().size())
                               : Before_Sensors);
  if (!Sensors_Default) Compact.append(Head.substr(Sensors));
  Compact.append(Whole.substr(Screen));
}

std::string WholeRecord(std::string Compact) {
  const std::size_t Screen = ScreenAt(Compact);
  if (Screen == std::string::npos) return Compact;
  const std::string_view Head = std::string_view(Compact).substr(0, Screen);
  const std::size_t Sensors = Find(Head, Sensors_Key);
  const bool Has_Zones = Find(Head, Zones_Key) != std::string_view::npos;
  if (Sensors != std::string_view::npos && Has_Zones) return Compact;
  std::string Groups;
  if (!Has_Zones) Groups += ZonesMember();
  if (Sensors == std::string_view::npos) Groups += SensorsMember();
  // Zones before Sensors, Sensors before Screen: the writer's order.
  Compact.insert(Sensors == std::string_view::npos ? Screen : Sensors, Groups);
  return Compact;
}

}  // namespace portico::records
