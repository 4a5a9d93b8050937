#include "app/core/record_json.h"

#include "app/core/log_entry.h"
#include "protocol/date_time.h"
#include "protocol/portico.h"
#include "text/hex_text.h"
#include "text/shown_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace portico::app {

std::string IsoLogTime(TDateTime Value) {
  const TDateTimeParts P = DecodeDateTime(Value);
  char Buffer[40];
  std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", P.Year, P.Month, P.Day,
                P.Hour, P.Minute, P.Second, P.Millisecond);
  return Buffer;
}

namespace {

using Json = nlohmann::ordered_json;

// Compact JSON text, bytes that are not UTF-8 written as U+FFFD.
std::string DumpedAsIs(const Json& Value) {
  return Value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The same, for what may hold a device's text: its line breaks and direction marks
// escaped as well.
std::string Dumped(const Json& Value) { return EscapeInvisibleInJson(DumpedAsIs(Value)); }

// The user parameters as a JSON array of [name, value] pairs, written pair by pair.
void AppendUserParams(std::string& Out, const TNameValueList& User_Params) {
  Out += '[';
  bool First = true;
  for (const TextView Line : User_Params.Store()) {
    if (!First) Out += ',';
    First = false;
    Out += '[';
    Out += Dumped(ToUtf8(TNameValueList::NameOf(Line)));
    Out += ',';
    Out += Dumped(ToUtf8(TNameValueList::ValueOf(Line)));
    Out += ']';
  }
  Out += ']';
}

}  // namespace

namespace {

// A JSON string of Bytes read byte by byte; printable ASCII without quotes or backslashes
// (a method, most paths and media types) is written as it stands.
void AppendBytesAsJsonString(std::string& Out, std::string_view Bytes) {
  const bool Plain = std::all_of(Bytes.begin(), Bytes.end(), [](char C) {
    return C >= 0x20 && C < 0x7F && C != '"' && C != '\\';
  });
  if (Plain) {
    ((Out += '"') += Bytes) += '"';
  } else {
    Out += Dumped(ToUtf8(AsciiToText(Bytes)));
  }
}

}  // namespace

std::string RequestJsonKeys(const http::TRequestSummary& Request, const TRecordSummary& Summary,
                            std::string_view Notice) {
  // Written by hand: these keys come with every record, and a document per request would
  // cost more than the rest of the record's small fields.
  std::string Keys;
  Keys.reserve(200 + Request.Path.size() + Request.Content_Type.size() + Notice.size());
  Keys += "\"Method\":";
  AppendBytesAsJsonString(Keys, Request.Method);
  Keys += ",\"Path\":";
  AppendBytesAsJsonString(Keys, Request.Path);
  Keys += ",\"Content_Type\":";
  AppendBytesAsJsonString(Keys, Request.Content_Type);
  Keys += ",\"Body_Bytes\":";
  Keys += std::to_string(Request.Body_Bytes);
  ((Keys += ",\"Form\":\"") += FormName(Summary.Form)) += '"';
  ((Keys += ",\"Block\":\"") += BlockName(Summary.Block)) += '"';
  Keys += Summary.Enciphered ? ",\"Enciphered\":true" : ",\"Enciphered\":false";
  Keys += ",\"Notice\":";
  Keys += Notice.empty() ? std::string("\"\"") : Dumped(std::string(Notice));
  return Keys;
}

// One key per field, in the record's order: long, but read top to bottom as the object.
std::string RecordToJson(const THttpParams& P, bool Show_Password, std::string_view Leading_Keys) {
  // A long run of zero bytes at the end (Data_Count's padding) is said as a number, as
  // the log says it, so that a few bytes of request cannot write megabytes of JSON.
  std::size_t Zeros = 0;
  while (Zeros < P.Data.size() && P.Data[P.Data.size() - 1 - Zeros] == 0) ++Zeros;
  if (Zeros < CompactZeroRun) Zeros = 0;
  const Bytes Head(P.Data.begin(), P.Data.end() - static_cast<std::ptrdiff_t>(Zeros));
  std::string Data = ToUtf8(BytesToHexText(Head));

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
  Record["Data_Trailing_Zeros"] = Zeros;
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
  std::string Text;
  // Room for the pairs (each name and value quoted, bracketed and separated) and the rest.
  const TLineStore& User = P.User_Params.Store();
  Text.reserve(User.Chars() + 6 * User.Count() + Leading_Keys.size() + 4096);
  Text += '{';
  if (!Leading_Keys.empty()) {
    Text += Leading_Keys;
    Text += ',';
  }
  Text += "\"User_Params\":";
  AppendUserParams(Text, P.User_Params);
  Text += ',';
  // Of the record's own keys only Session_Id holds a device's text (the rest are numbers,
  // hex, and texts of ours): the whole is scanned for characters to escape only when it
  // holds one of them.
  const std::string Rest = IsShownAsItStands(P.Session_Id) ? DumpedAsIs(Record) : Dumped(Record);
  Text.append(Rest, 1, std::string::npos);  // the other keys, after User_Params
  return Text;
}

}  // namespace portico::app
