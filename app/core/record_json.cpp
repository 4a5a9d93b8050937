#include "app/core/record_json.h"

#include "app/core/log_entry.h"
#include "protocol/date_time.h"
#include "protocol/portico.h"
#include "text/hex_text.h"
#include "text/shown_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace portico::app {

namespace {

// Writes Value as Width decimal digits (0 <= Value < 10^Width) and returns the end.
char* PutDigits(char* Out, int Value, int Width) {
  for (int i = Width - 1; i >= 0; --i) {
    Out[i] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  }
  return Out + Width;
}

}  // namespace

std::string IsoLogTime(TDateTime Value) {
  const TDateTimeParts P = DecodeDateTime(Value);
  char Buffer[40];
  const bool Plain = P.Year >= 0 && P.Year <= 9999 && P.Month >= 0 && P.Month <= 99 && P.Day >= 0 &&
                     P.Day <= 99 && P.Hour >= 0 && P.Hour <= 99 && P.Minute >= 0 &&
                     P.Minute <= 99 && P.Second >= 0 && P.Second <= 99 && P.Millisecond >= 0 &&
                     P.Millisecond <= 999;
  if (!Plain) {  // a device's odd date: printf's way
    std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", P.Year, P.Month,
                  P.Day, P.Hour, P.Minute, P.Second, P.Millisecond);
    return Buffer;
  }
  // Every record has one: written digit by digit, ten times cheaper than printf.
  char* End = PutDigits(Buffer, P.Year, 4);
  *End++ = '-';
  End = PutDigits(End, P.Month, 2);
  *End++ = '-';
  End = PutDigits(End, P.Day, 2);
  *End++ = 'T';
  End = PutDigits(End, P.Hour, 2);
  *End++ = ':';
  End = PutDigits(End, P.Minute, 2);
  *End++ = ':';
  End = PutDigits(End, P.Second, 2);
  *End++ = '.';
  End = PutDigits(End, P.Millisecond, 3);
  return std::string(Buffer, End);
}

std::string IsoTimeUtc(std::chrono::system_clock::time_point Time) {
  using namespace std::chrono;
  const auto Ms = floor<milliseconds>(Time);
  const auto Day = floor<days>(Ms);
  const year_month_day Date{Day};
  const hh_mm_ss Clock{Ms - Day};
  // The system clock's nanoseconds span the years 1677 to 2262: four digits.
  char Buffer[40];
  char* End = PutDigits(Buffer, static_cast<int>(Date.year()), 4);
  *End++ = '-';
  End = PutDigits(End, static_cast<int>(static_cast<unsigned>(Date.month())), 2);
  *End++ = '-';
  End = PutDigits(End, static_cast<int>(static_cast<unsigned>(Date.day())), 2);
  *End++ = 'T';
  End = PutDigits(End, static_cast<int>(Clock.hours().count()), 2);
  *End++ = ':';
  End = PutDigits(End, static_cast<int>(Clock.minutes().count()), 2);
  *End++ = ':';
  End = PutDigits(End, static_cast<int>(Clock.seconds().count()), 2);
  *End++ = '.';
  End = PutDigits(End, static_cast<int>(Clock.subseconds().count()), 3);
  *End++ = 'Z';
  return std::string(Buffer, End);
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

// A device's text as a JSON string. Printable ASCII without quotes or backslashes (most
// names and values) is written as it stands; anything else goes through the library,
// with line breaks and direction marks escaped as well.
void AppendTextAsJsonString(std::string& Out, TextView Value) {
  const bool Plain = std::all_of(Value.begin(), Value.end(), [](char16_t C) {
    return C >= 0x20 && C < 0x7F && C != u'"' && C != u'\\';
  });
  if (!Plain) {
    Out += Dumped(ToUtf8(Value));
    return;
  }
  Out += '"';
  for (const char16_t C : Value) Out += static_cast<char>(C);
  Out += '"';
}

// The user parameters as a JSON array of [name, value] pairs, written pair by pair.
void AppendUserParams(std::string& Out, const TNameValueList& User_Params) {
  Out += '[';
  bool First = true;
  for (const TextView Line : User_Params.Store()) {
    if (!First) Out += ',';
    First = false;
    Out += '[';
    AppendTextAsJsonString(Out, TNameValueList::NameOf(Line));
    Out += ',';
    AppendTextAsJsonString(Out, TNameValueList::ValueOf(Line));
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

namespace {

// The fixed part of the record is written by hand, pair by pair: a document of a hundred
// small nodes per request (the zones and the readers' sensors) cost ten times the rest of
// handling it. Strings that may hold a device's text still go through the library.
// Key is the key as it is written, quoted and with its colon: one append each.
void AppendKey(std::string& Out, std::string_view Key) { Out += Key; }

template <typename TNumber>
void AppendNumber(std::string& Out, std::string_view Key, TNumber Value) {
  char Buffer[64];
  Key.copy(Buffer, Key.size());
  char* End = std::to_chars(Buffer + Key.size(), Buffer + sizeof Buffer - 1, Value).ptr;
  *End++ = ',';
  Out.append(Buffer, End);
}

void AppendBool(std::string& Out, std::string_view Key, bool Value) {
  Out += Key;
  Out += Value ? "true," : "false,";
}

// A text of our own (no quotes, backslashes or control characters), written as it stands.
void AppendOwnText(std::string& Out, std::string_view Key, std::string_view Value) {
  Out += Key;
  ((Out += '"') += Value) += "\",";
}

// Replaces the comma after the last pair of an object or array with its closing bracket.
void Close(std::string& Out, char Bracket) {
  if (Out.back() == ',') {
    Out.back() = Bracket;
  } else {
    Out += Bracket;
  }
  Out += ',';
}

// The zones and the sensors: a hundred pairs, most often all zero. That case is written
// once and copied.
void AppendZones(std::string& Text, const TGroupAccessZones& Zones) {
  AppendKey(Text, R"("Group_Access_Zones":)");
  Text += '{';
  AppendBool(Text, R"("Enable":)", Zones.Enable());
  AppendKey(Text, R"("Zones":)");
  Text += '[';
  for (std::size_t i = 0; i < Zones.Count(); ++i) {
    const TGroupAccessZone& Z = Zones.Zones(static_cast<std::int64_t>(i));
    Text += '{';
    AppendNumber(Text, R"("Group_Id":)", Z.Group_Id);
    AppendNumber(Text, R"("Capacity":)", Z.Capacity);
    AppendNumber(Text, R"("AccessCount":)", Z.AccessCount);
    Close(Text, '}');
  }
  Close(Text, ']');
  Close(Text, '}');
}

void AppendSensors(std::string& Text, const TSensorSignals& Sensors) {
  AppendKey(Text, R"("Sensors":)");
  Text += '{';
  AppendBool(Text, R"("EmergencyExit":)", Sensors.EmergencyExit);
  AppendBool(Text, R"("Fire":)", Sensors.Fire);
  AppendBool(Text, R"("Alarm":)", Sensors.Alarm);
  AppendBool(Text, R"("TamperSwitch":)", Sensors.TamperSwitch);
  AppendBool(Text, R"("ExtraSensor1":)", Sensors.ExtraSensor1);
  AppendBool(Text, R"("ExtraSensor2":)", Sensors.ExtraSensor2);
  AppendKey(Text, R"("Readers":)");
  Text += '[';
  for (const auto& R : Sensors.Readers) {
    Text += '{';
    AppendBool(Text, R"("Sensor1":)", R.Sensor1);
    AppendBool(Text, R"("Sensor2":)", R.Sensor2);
    AppendBool(Text, R"("Exit":)", R.Exit);
    Close(Text, '}');
  }
  Close(Text, ']');
  Close(Text, '}');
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

void AppendZonesAndSensors(std::string& Text, const THttpParams& P) {
  static const std::string Default_Zones = [] {
    std::string Written;
    AppendZones(Written, TGroupAccessZones{});
    return Written;
  }();
  static const std::string Default_Sensors = [] {
    std::string Written;
    AppendSensors(Written, TSensorSignals{});
    return Written;
  }();
  if (IsDefault(P.Access_Zones)) {
    Text += Default_Zones;
  } else {
    AppendZones(Text, P.Access_Zones);
  }
  if (IsDefault(P.Sensors)) {
    Text += Default_Sensors;
  } else {
    AppendSensors(Text, P.Sensors);
  }
}

}  // namespace

// One key per field, in the record's order: long, but read top to bottom as the object.
std::string RecordToJson(const THttpParams& P, bool Show_Password, std::string_view Leading_Keys,
                         std::pair<std::size_t, std::size_t>* User_Params_At) {
  // A long run of zero bytes at the end (Data_Count's padding) is said as a number, as
  // the log says it, so that a few bytes of request cannot write megabytes of JSON.
  std::size_t Zeros = 0;
  while (Zeros < P.Data.size() && P.Data[P.Data.size() - 1 - Zeros] == 0) ++Zeros;
  if (Zeros < CompactZeroRun) Zeros = 0;
  const Bytes Head(P.Data.begin(), P.Data.end() - static_cast<std::ptrdiff_t>(Zeros));

  std::string Text;
  // Room for the pairs (each name and value quoted, bracketed and separated), the fixed
  // keys (about 1,900 characters with the zones and sensors) and the data's hex.
  const TLineStore& User = P.User_Params.Store();
  Text.reserve(User.Chars() + 6 * User.Count() + Leading_Keys.size() + 2 * Head.size() + 2304);
  Text += '{';
  if (!Leading_Keys.empty()) {
    Text += Leading_Keys;
    Text += ',';
  }
  Text += "\"User_Params\":";
  const std::size_t User_Params_Start = Text.size();
  AppendUserParams(Text, P.User_Params);
  if (User_Params_At) *User_Params_At = {User_Params_Start, Text.size() - User_Params_Start};
  Text += ',';
  AppendKey(Text, R"("Session_Id":)");
  AppendTextAsJsonString(Text, P.Session_Id);
  Text += ',';
  AppendNumber(Text, R"("Message_Type":)", static_cast<unsigned>(P.Message_Type));
  AppendNumber(Text, R"("Completed_Type":)", static_cast<unsigned>(P.Completed_Type));
  AppendNumber(Text, R"("Process_Id":)", P.Process_Id);
  AppendNumber(Text, R"("Device_Id":)", P.Device_Id);
  AppendNumber(Text, R"("Reader_Num":)", P.Reader_Num);
  AppendNumber(Text, R"("Reader_Count":)", P.Reader_Count);
  AppendNumber(Text, R"("Card_Id":)", P.Card_Id);
  AppendNumber(Text, R"("Registration_Number":)", P.Registration_Number);
  AppendNumber(Text, R"("User_Count":)", P.User_Count);
  AppendNumber(Text, R"("Log_Count":)", P.Log_Count);
  AppendNumber(Text, R"("Log_Event":)", static_cast<unsigned>(P.Log_Event));
  AppendNumber(Text, R"("Data_Count":)", P.Data_Count);
  if (Show_Password) {
    AppendNumber(Text, R"("Password":)", P.Password);
  } else {
    AppendOwnText(Text, R"("Password":)", ToUtf8(PasswordMask));
  }
  AppendOwnText(Text, R"("Log_Event_Text":)", ToUtf8(TPortico::EventToString(P.Log_Event)));
  AppendOwnText(Text, R"("Log_Time":)", IsoLogTime(P.Log_Time));
  AppendOwnText(Text, R"("Data":)", ToUtf8(BytesToHexText(Head)));
  AppendNumber(Text, R"("Data_Trailing_Zeros":)", Zeros);

  AppendZonesAndSensors(Text, P);

  AppendKey(Text, R"("Screen":)");
  Text += '{';
  AppendNumber(Text, R"("Model":)", static_cast<unsigned>(P.Screen.Model));
  AppendNumber(Text, R"("Width":)", P.Screen.Width);
  AppendNumber(Text, R"("Height":)", P.Screen.Height);
  Close(Text, '}');
  Text.back() = '}';  // the record's own closing brace after its last pair
  return Text;
}

}  // namespace portico::app
