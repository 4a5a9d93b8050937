// The decoded record as one JSON object, for machine-readable output.
#pragma once

#include "protocol/http_params.h"

#include <string>

namespace portico::app {

// The record as one JSON object on one line. Keys: User_Params ([name, value] pairs in
// order), Session_Id, the numeric fields, Password ("********" unless Show_Password),
// Log_Event_Text, Log_Time ("YYYY-MM-DDTHH:MM:SS.mmm"), Data (upper-case hex) and
// Data_Trailing_Zeros (a run of CompactZeroRun or more zero bytes at Data's end is given
// as its length here instead of in Data, as the log does; 0 otherwise), Group_Access_Zones,
// Sensors, Screen. Texts are written as UTF-8, bytes that are not as U+FFFD. The user
// parameters are written as they are read, so a request of a million of them costs their
// text, not a document of a million nodes.
std::string RecordToJson(const THttpParams& Params, bool Show_Password);

// "YYYY-MM-DDTHH:MM:SS.mmm" of a date-time.
std::string IsoLogTime(TDateTime Value);

}  // namespace portico::app
