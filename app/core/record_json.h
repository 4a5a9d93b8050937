// The decoded record as one JSON object, for machine-readable output.
#pragma once

#include "app/core/request_summary.h"
#include "http/device_request.h"
#include "protocol/http_params.h"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace portico::app {

// The record as one JSON object on one line. Keys: User_Params ([name, value] pairs in
// order), Session_Id, the numeric fields, Password ("********" unless Show_Password),
// Log_Event_Text, Log_Time ("YYYY-MM-DDTHH:MM:SS.mmm"), Data (upper-case hex) and
// Data_Trailing_Zeros (a run of CompactZeroRun or more zero bytes at Data's end is given
// as its length here instead of in Data, as the log does; 0 otherwise), Group_Access_Zones,
// Sensors, Screen. Texts are written as UTF-8, bytes that are not as U+FFFD. The user
// parameters are written as they are read, so a request of a million of them costs their
// text, not a document of a million nodes. Leading_Keys (comma-separated "key":value
// pairs, as RequestJsonKeys gives them) come first.
// User_Params_At, when given, is set to where the User_Params array lies in the text
// (offset and length), for a store that keeps it apart too.
std::string RecordToJson(const THttpParams& Params, bool Show_Password,
                         std::string_view Leading_Keys = {},
                         std::pair<std::size_t, std::size_t>* User_Params_At = nullptr);

// Method, Path, Content_Type, Body_Bytes, Form, Block, Enciphered and Notice ("" when
// there is none) as JSON pairs without the braces, for RecordToJson's Leading_Keys. Path
// and Content_Type are read byte by byte (ASCII as it stands, other bytes as the
// characters of those codes).
std::string RequestJsonKeys(const http::TRequestSummary& Request, const TRecordSummary& Summary,
                            std::string_view Notice);

// "YYYY-MM-DDTHH:MM:SS.mmm" of a date-time.
std::string IsoLogTime(TDateTime Value);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" (UTC): when a request was received.
std::string IsoTimeUtc(std::chrono::system_clock::time_point Time);

}  // namespace portico::app
