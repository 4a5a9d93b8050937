#include "app/core/record_json.h"

#include "app/core/log_entry.h"
#include "protocol/date_time.h"
#include "protocol/portico.h"
#include "protocol/vocabulary.h"
#include "text/hex_text.h"
#include "text/json_writer.h"

#include <algorithm>
#include <array>

namespace portico::app {

namespace {

// The user parameters as a JSON array of [name, value] pairs, written pair by pair.
void WriteUserParams(TJsonWriter& W, const TNameValueList& User_Params) {
  W.BeginArray();
  for (const TextView Line : User_Params.Store()) {
    W.BeginArray();
    W.Value(TNameValueList::NameOf(Line));
    W.Value(TNameValueList::ValueOf(Line));
    W.EndArray();
  }
  W.EndArray();
}

// Written member by member: these keys come with every record, and a document per request
// would cost more than the rest of the record's small fields.
void WriteRequestKeys(TJsonWriter& W, const TRequestKeys& Keys) {
  W.Key(TJsonKey("Method")).Latin1(Keys.Request.Method);
  W.Key(TJsonKey("Path")).Latin1(Keys.Request.Path);
  W.Key(TJsonKey("Content_Type")).Latin1(Keys.Request.Content_Type);
  W.Member(TJsonKey("Body_Bytes"), Keys.Request.Body_Bytes);
  W.Member(TJsonKey("Form"), FormName(Keys.Summary.Form));
  W.Member(TJsonKey("Block"), BlockName(Keys.Summary.Block));
  W.Member(TJsonKey("Enciphered"), Keys.Summary.Enciphered);
  W.Member(TJsonKey("Notice"), Keys.Notice);
}

// The zones and the sensors: a hundred members, most often all zero. That case is written
// once and copied.
void WriteZones(TJsonWriter& W, const TGroupAccessZones& Zones) {
  W.BeginObject();
  W.Member(TJsonKey("Enable"), Zones.Enable());
  W.Key(TJsonKey("Zones")).BeginArray();
  for (std::size_t i = 0; i < Zones.Count(); ++i) {
    const TGroupAccessZone& Z = Zones.Zones(static_cast<std::int64_t>(i));
    W.BeginObject();
    W.Member(TJsonKey("Group_Id"), Z.Group_Id);
    W.Member(TJsonKey("Capacity"), Z.Capacity);
    W.Member(TJsonKey("AccessCount"), Z.AccessCount);
    W.EndObject();
  }
  W.EndArray();
  W.EndObject();
}

void WriteSensors(TJsonWriter& W, const TSensorSignals& Sensors) {
  W.BeginObject();
  W.Member(TJsonKey("EmergencyExit"), Sensors.EmergencyExit);
  W.Member(TJsonKey("Fire"), Sensors.Fire);
  W.Member(TJsonKey("Alarm"), Sensors.Alarm);
  W.Member(TJsonKey("TamperSwitch"), Sensors.TamperSwitch);
  W.Member(TJsonKey("ExtraSensor1"), Sensors.ExtraSensor1);
  W.Member(TJsonKey("ExtraSensor2"), Sensors.ExtraSensor2);
  W.Key(TJsonKey("Readers")).BeginArray();
  for (const auto& R : Sensors.Readers) {
    W.BeginObject();
    W.Member(TJsonKey("Sensor1"), R.Sensor1);
    W.Member(TJsonKey("Sensor2"), R.Sensor2);
    W.Member(TJsonKey("Exit"), R.Exit);
    W.EndObject();
  }
  W.EndArray();
  W.EndObject();
}

bool IsDefault(const TGroupAccessZones& Zones) {
  if (Zones.Enable()) return false;
  for (std::size_t i = 0; i < Zones.Count(); ++i) {
    const TGroupAccessZone& Z = Zones.Zones(static_cast<std::int64_t>(i));
    if (Z.Group_Id != 0 || Z.Capacity != 0 || Z.AccessCount != 0) return false;
  }
  return true;
}

bool IsDefault(const TSensorSignals& Sensors) {
  const auto Off = [](const TSensorSignals::TReaderSensorSignals& R) {
    return !R.Sensor1 && !R.Sensor2 && !R.Exit;
  };
  return !Sensors.EmergencyExit && !Sensors.Fire && !Sensors.Alarm && !Sensors.TamperSwitch &&
         !Sensors.ExtraSensor1 && !Sensors.ExtraSensor2 &&
         std::all_of(Sensors.Readers.begin(), Sensors.Readers.end(), Off);
}

// What Write gives for Value, written once.
template <typename TValue>
std::string WrittenOnce(void (*Write)(TJsonWriter&, const TValue&), const TValue& Value) {
  std::string Written;
  TJsonWriter W(Written);
  Write(W, Value);
  return Written;
}

void WriteZonesAndSensors(TJsonWriter& W, const THttpParams& P) {
  static const std::string Default_Zones = WrittenOnce(WriteZones, TGroupAccessZones{});
  static const std::string Default_Sensors = WrittenOnce(WriteSensors, TSensorSignals{});
  // Both members as an object's members, for the card reads that carry neither: one append.
  static const std::string Default_Both = [] {
    std::string Both;
    TJsonWriter B(Both);
    B.BeginObject();
    B.Key(TJsonKey("Group_Access_Zones")).Raw(Default_Zones);
    B.Key(TJsonKey("Sensors")).Raw(Default_Sensors);
    B.EndObject();
    return Both;
  }();
  const bool Default_Zones_Sent = IsDefault(P.Access_Zones);
  const bool Default_Sensors_Sent = IsDefault(P.Sensors);
  if (Default_Zones_Sent && Default_Sensors_Sent) {
    W.Members(Default_Both);
    return;
  }
  W.Key(TJsonKey("Group_Access_Zones"));
  if (Default_Zones_Sent) {
    W.Raw(Default_Zones);
  } else {
    WriteZones(W, P.Access_Zones);
  }
  W.Key(TJsonKey("Sensors"));
  if (Default_Sensors_Sent) {
    W.Raw(Default_Sensors);
  } else {
    WriteSensors(W, P.Sensors);
  }
}

// A JSON string as TJsonWriter writes Value(T), once for each of the values of a key
// that has few: each request would otherwise widen and escape the same constant text.
std::string JsonString(TextView T) {
  std::string Json;
  TJsonWriter(Json).Value(T);
  return Json;
}

// The log event's text: the catalogue's constant for each event (an unknown one reads
// empty), most of them Turkish, so not a plain ASCII copy.
const std::string& EventTextJson(TLogEvent Event) {
  static const auto Texts = [] {
    std::array<std::string, 1u << (8 * sizeof(TLogEvent))> Json;
    for (std::size_t E = 0; E < Json.size(); ++E)
      Json[E] = JsonString(TPortico::EventToString(static_cast<TLogEvent>(E)));
    return Json;
  }();
  return Texts[static_cast<std::size_t>(Event)];
}

}  // namespace

// One key per field, in the record's order: long, but read top to bottom as the object.
TRecordJson RecordToJson(const THttpParams& P, bool Show_Password, const TRequestKeys* Request) {
  // A long run of zero bytes at the end (Data_Count's padding) is said as a number, as
  // the log says it, so that a few bytes of request cannot write megabytes of JSON.
  std::size_t Zeros = 0;
  while (Zeros < P.Data.size() && P.Data[P.Data.size() - 1 - Zeros] == 0) ++Zeros;
  if (Zeros < CompactZeroRun) Zeros = 0;
  const Bytes Head(P.Data.begin(), P.Data.end() - static_cast<std::ptrdiff_t>(Zeros));

  TRecordJson Json;
  // Room for the pairs (each name and value quoted, bracketed and separated), the fixed
  // keys (about 1,900 characters with the zones and sensors), the request's and the data's
  // hex.
  const TLineStore& User = P.User_Params.Store();
  const std::size_t Request_Room = Request ? 200 + Request->Request.Path.size() +
                                                 Request->Request.Content_Type.size() +
                                                 Request->Notice.size()
                                           : 0;
  Json.Text.reserve(User.Chars() + 6 * User.Count() + Request_Room + 2 * Head.size() + 2304);
  TJsonWriter W(Json.Text);
  W.BeginObject();
  if (Request) WriteRequestKeys(W, *Request);
  W.Key(TJsonKey("User_Params"));
  Json.User_Params_Offset = W.Size();
  WriteUserParams(W, P.User_Params);
  Json.User_Params_Size = W.Size() - Json.User_Params_Offset;
  W.Member(TJsonKey("Session_Id"), TextView(P.Session_Id));
  W.Numbers({{TJsonKey("Message_Type"), static_cast<unsigned>(P.Message_Type)},
             {TJsonKey("Completed_Type"), static_cast<unsigned>(P.Completed_Type)},
             {TJsonKey("Process_Id"), P.Process_Id},
             {TJsonKey("Device_Id"), P.Device_Id},
             {TJsonKey("Reader_Num"), P.Reader_Num},
             {TJsonKey("Reader_Count"), P.Reader_Count},
             {TJsonKey("Card_Id"), P.Card_Id},
             {TJsonKey("Registration_Number"), P.Registration_Number},
             {TJsonKey("User_Count"), P.User_Count},
             {TJsonKey("Log_Count"), P.Log_Count},
             {TJsonKey("Log_Event"), static_cast<unsigned>(P.Log_Event)},
             {TJsonKey("Data_Count"), P.Data_Count}});
  W.Key(TJsonKey("Password"));
  if (Show_Password) {
    W.Value(P.Password);
  } else {
    static const std::string Mask = JsonString(PasswordMask);
    W.Raw(Mask);
  }
  W.Key(TJsonKey("Log_Event_Text")).Raw(EventTextJson(P.Log_Event));
  W.Member(TJsonKey("Log_Time"), IsoLogTime(P.Log_Time));
  W.Member(TJsonKey("Data"), TextView(BytesToHexText(Head)));
  W.Member(TJsonKey("Data_Trailing_Zeros"), Zeros);
  WriteZonesAndSensors(W, P);
  W.Key(TJsonKey("Screen")).BeginObject();
  W.Member(TJsonKey("Model"), static_cast<unsigned>(P.Screen.Model));
  W.Member(TJsonKey("Width"), P.Screen.Width);
  W.Member(TJsonKey("Height"), P.Screen.Height);
  W.EndObject();
  W.Key(TJsonKey("Carried")).Raw(CarriedNamesJson(P.Carried));
  W.EndObject();
  return Json;
}

}  // namespace portico::app
