#include "protocol/http_params.h"

#include "protocol/number_text.h"

#include <stdexcept>
#include <string>

namespace portico {

const TGroupAccessZone& TGroupAccessZones::Get_Zone(std::int64_t Index) const {
  // The index is compared as a signed number, so a negative one is reported as it was given.
  if (Index < 0 || Index >= static_cast<std::int64_t>(ZoneCount))
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  return FZones[static_cast<std::size_t>(Index)];
}

void TGroupAccessZones::Decode(TextView S) {
  // The empty text has no items; otherwise every comma starts a new (possibly empty) one.
  std::size_t Cursor = 0;
  bool ItemsLeft = !S.empty();
  auto NextValue = [&]() -> std::uint32_t {
    if (!ItemsLeft) return 0;
    const std::size_t Comma = S.find(u',', Cursor);
    const TextView Item =
        S.substr(Cursor, Comma == TextView::npos ? TextView::npos : Comma - Cursor);
    if (Comma == TextView::npos) {
      ItemsLeft = false;
    } else {
      Cursor = Comma + 1;
    }
    return Unsigned32NumberText(Item);
  };

  if (!ItemsLeft) {
    // Nearly every request leaves the field out: every value 0, without the reading.
    FEnable = false;
    for (TGroupAccessZone& Zone : FZones) Zone.Group_Id = Zone.Capacity = Zone.AccessCount = 0;
    return;
  }
  FEnable = NextValue() != 0;
  for (TGroupAccessZone& Zone : FZones) {
    Zone.Group_Id = NextValue();
    Zone.Capacity = NextValue();
    Zone.AccessCount = NextValue();
  }
}

void TSensorSignals::Unpack(std::uint64_t Value, std::int32_t Reader_Count) {
  auto Bit = [Value](int N) { return ((Value >> N) & 1U) != 0; };
  EmergencyExit = Bit(63);
  Fire = Bit(62);
  Alarm = Bit(61);
  TamperSwitch = Bit(60);
  ExtraSensor1 = Bit(59);
  ExtraSensor2 = Bit(58);
  // A count of 0 or less fills no reader.
  const int Filled = Reader_Count < ReaderCount ? Reader_Count : ReaderCount;
  for (int K = 1; K <= Filled; ++K) {
    TReaderSensorSignals& Reader = Readers[static_cast<std::size_t>(K - 1)];
    // Reader 1 takes bits 57, 56 and 55, and reader 16 takes bits 12, 11 and 10.
    Reader.Sensor1 = Bit(60 - 3 * K);
    Reader.Sensor2 = Bit(59 - 3 * K);
    Reader.Exit = Bit(58 - 3 * K);
  }
}

}  // namespace portico
