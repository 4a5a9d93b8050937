// THttpParams: the decoded form of one device request, with the enumerations, the
// access-zone list and the sensor bit field it holds.
#pragma once

#include "protocol/name_value_list.h"
#include "protocol/param_field.h"
#include "text/text.h"

#include <array>
#include <cstdint>

namespace portico {

// Enumeration fields hold one byte; a device may send any byte, and a value beyond the
// last enumerator is stored unchanged.
enum THttpMessageType : std::uint8_t {
  hmtNone,
  hmtRead_Card,
  hmtI_Am_Here,
  hmtLog_Record,
  hmtCompleted
};

enum THttpCompletedType : std::uint8_t {
  hctNone,
  hctUser_Inserted,
  hctUser_Updated,
  hctUser_Forbidden,
  hctUser_Unforbidden,
  hctUser_Write_Data,
  hctUser_Read_Data,
  hctUser_Write_Data_Error,
  hctUser_Read_Data_Error
};

enum TScreenModel : std::uint8_t { smNone, smTextLCD, smGLCD, smTFT };

enum TLogEvent : std::uint8_t {
  pleAccessSuccessful,
  pleUserInside,
  pleUserOutside,
  pleUnauthorizedAccess,
  pleUnauthorizedEntry,
  pleUnauthorizedExit,
  pleOutOfTimeZone,
  pleTimeLimited,
  pleCreditDone,
  plePasswordError,
  pleAntiPassbackEntry,
  pleAntiPassbackExit,
  pleTryingExitWithoutEntry,
  pleTryingEntryWithoutExit,
  pleForbiddenDoor,
  pleDoorOpenRemained,
  pleUnauthorizedAccessToSubgroup,
  pleDoorForciblyOpened,
  pleCapacityIsFull,
  pleDoorSensorActive,
  pleDoorSensorPassive,
  pleDoorExitButton,
  pleEmergencyExitButton,
  pleFireSensor,
  pleAlarmSensor,
  pleTamperSensor,
  pleExtraSensor1,
  pleExtraSensor2,
  pleGDMNoTransition,
  pleDisconnect,
  pleConnect,
  pleSystemStart,
  plePGMLimited,
  pleForbiddenDay,
  pleFinishedAccessToTimePeriod,
  pleFinishedToDailyAccess,
  pleLifetimeExpired,
  pleFinishedAccessToLifetime,
  pleCounterSensor1In,
  pleCounterSensor1Out,
  pleCounterSensor2In,
  pleCounterSensor2Out,
  pleCounterSensorExitIn,
  pleCounterSensorExitOut,
  pleClosedTheForciblyOpenedDoor,
  pleClosedTheOpenRemainedDoor,
  pleDoorAlarmSensorActive,
  pleDoorAlarmSensorPassive,
  pleRTCError,
  plePassedWithCardAndPassword,
  plePassedWithPassword
};

struct TScreenInfo {
  TScreenModel Model = smNone;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
};

class TGroupAccessZone {
 public:
  std::uint32_t Group_Id = 0;
  std::uint32_t Capacity = 0;
  std::uint32_t AccessCount = 0;
};

// Exactly 16 zones, at positions 0 to 15, from construction on.
class TGroupAccessZones {
 public:
  static constexpr std::size_t ZoneCount = 16;

  bool Enable() const { return FEnable; }
  void Set_Enable(bool Value) { FEnable = Value; }

  // The zone at Index; throws std::out_of_range "List index out of bounds (<Index>)"
  // outside 0..15.
  const TGroupAccessZone& Zones(std::int64_t Index) const { return Get_Zone(Index); }
  std::size_t Count() const { return ZoneCount; }

  // Sets Enable and all 16 zones from a comma-separated list of up to 49 numbers: the
  // enable flag, then group, capacity and access count of each zone. Missing values are
  // 0, values that are not unsigned 32-bit numbers are 0, values after the 49th ignored.
  void Decode(TextView S);

 private:
  const TGroupAccessZone& Get_Zone(std::int64_t Index) const;

  bool FEnable = false;
  std::array<TGroupAccessZone, ZoneCount> FZones{};
};

class TSensorSignals {
 public:
  struct TReaderSensorSignals {
    bool Sensor1 = false;
    bool Sensor2 = false;
    bool Exit = false;
  };
  static constexpr int ReaderCount = 16;
  // Reader k (1..16) is Readers[k - 1].
  using TDeviceSensorSignals = std::array<TReaderSensorSignals, ReaderCount>;

  bool EmergencyExit = false;
  bool Fire = false;
  bool Alarm = false;
  bool TamperSwitch = false;
  bool ExtraSensor1 = false;
  bool ExtraSensor2 = false;
  TDeviceSensorSignals Readers{};

  // Bits 63..58 are the six device flags; reader k takes bits 60-3k, 59-3k and 58-3k.
  // Readers 1 to min(Reader_Count, 16) are set; the others keep their values.
  void Unpack(std::uint64_t Value, std::int32_t Reader_Count);
};

class THttpParams {
 public:
  Text Session_Id;
  THttpMessageType Message_Type = hmtNone;
  THttpCompletedType Completed_Type = hctNone;
  std::uint32_t Process_Id = 0;
  std::uint32_t Device_Id = 0;
  std::int32_t Reader_Num = 0;
  std::int32_t Reader_Count = 0;
  TScreenInfo Screen;
  std::uint64_t Card_Id = 0;
  std::int64_t Password = 0;
  std::int64_t Registration_Number = 0;
  std::uint64_t User_Count = 0;
  std::uint64_t Log_Count = 0;
  TLogEvent Log_Event = pleAccessSuccessful;
  TDateTime Log_Time = 0;
  Bytes Data;
  std::int32_t Data_Count = 0;
  TGroupAccessZones Access_Zones;
  TSensorSignals Sensors;
  TNameValueList User_Params;
  // The fields the request carried (by name, part or block item), whatever their values.
  TCarriedFields Carried;
};

}  // namespace portico
