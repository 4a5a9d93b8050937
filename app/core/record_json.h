// The decoded record as one JSON object, for machine-readable output.
#pragma once

#include "protocol/http_params.h"

#include <nlohmann/json.hpp>

namespace portico::app {

// Keys: User_Params ([name, value] pairs in order), Session_Id, the numeric fields,
// Password ("********" unless Show_Password), Log_Event_Text, Log_Time
// ("YYYY-MM-DDTHH:MM:SS.mmm"), Data (upper-case hex), Group_Access_Zones, Sensors, Screen.
// Texts are written as UTF-8.
nlohmann::ordered_json RecordToJson(const THttpParams& Params, bool Show_Password);

// "YYYY-MM-DDTHH:MM:SS.mmm" of a date-time.
std::string IsoLogTime(TDateTime Value);

}  // namespace portico::app
