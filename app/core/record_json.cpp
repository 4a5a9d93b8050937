#include "app/core/record_json.h"

#include "app/core/parameter_log.h"
#include "protocol/date_time.h"
#include "protocol/hex_text.h"
#include "protocol/portico.h"

#include <cstdio>

namespace portico::app {

std::string IsoLogTime(TDateTime Value) {
  const TDateTimeParts P = DecodeDateTime(Value);
  char Buffer[40];
  std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", P.Year, P.Month, P.Day,
                P.Hour, P.Minute, P.Second, P.Millisecond);
  return Buffer;
}

nlohmann::ordered_json RecordToJson(const THttpParams& P, bool Show_Password) {
  using Json = nlohmann::ordered_json;
  Json User_Params = Json::array();
  for (const Text& Line : P.User_Params.Lines())
    User_Params.push_back(
        Json::array({ToUtf8(TNameValueList::NameOf(Line)), ToUtf8(TNameValueList::ValueOf(Line))}));

  std::string Data = ToUtf8(BytesToHexText(P.Data));

  Json Zones = Json::array();
  for (std::size_t i = 0; i < P.Access_Zones.Count(); ++i) {
    const TGroupAccessZone& Z = P.Access_Zones.Zones(static_cast<std::int64_t>(i));
    Zones.push_back(
        {{"Group_Id", Z.Group_Id}, {"Capacity", Z.Capacity}, {"AccessCount", Z.AccessCount}});
  }
  Json Readers = Json::array();
  for (const auto& R : P.Sensors.Readers)
    Readers.push_back({{"Sensor1", R.Sensor1}, {"Sensor2", R.Sensor2}, {"Exit", R.Exit}});

  Json Record;
  Record["User_Params"] = std::move(User_Params);
  Record["Session_Id"] = ToUtf8(P.Session_Id);
  Record["Message_Type"] = static_cast<unsigned>(P.Message_Type);
  Record["Completed_Type"] = static_cast<unsigned>(P.Completed_Type);
  Record["Process_Id"] = P.Process_Id;
  Record["Device_Id"] = P.Device_Id;
  Record["Reader_Num"] = P.Reader_Num;
  Record["Reader_Count"] = P.Reader_Count;
  Record["Card_Id"] = P.Card_Id;
  Record["Registration_Number"] = P.Registration_Number;
  Record["User_Count"] = P.User_Count;
  Record["Log_Count"] = P.Log_Count;
  Record["Log_Event"] = static_cast<unsigned>(P.Log_Event);
  Record["Data_Count"] = P.Data_Count;
  if (Show_Password) {
    Record["Password"] = P.Password;
  } else {
    Record["Password"] = ToUtf8(PasswordMask);
  }
  Record["Log_Event_Text"] = ToUtf8(TPortico::EventToString(P.Log_Event));
  Record["Log_Time"] = IsoLogTime(P.Log_Time);
  Record["Data"] = std::move(Data);
  Record["Group_Access_Zones"] = {{"Enable", P.Access_Zones.Enable()}, {"Zones", std::move(Zones)}};
  Record["Sensors"] = {{"EmergencyExit", P.Sensors.EmergencyExit},
                       {"Fire", P.Sensors.Fire},
                       {"Alarm", P.Sensors.Alarm},
                       {"TamperSwitch", P.Sensors.TamperSwitch},
                       {"ExtraSensor1", P.Sensors.ExtraSensor1},
                       {"ExtraSensor2", P.Sensors.ExtraSensor2},
                       {"Readers", std::move(Readers)}};
  Record["Screen"] = {{"Model", static_cast<unsigned>(P.Screen.Model)},
                      {"Width", P.Screen.Width},
                      {"Height", P.Screen.Height}};
  return Record;
}

}  // namespace portico::app
