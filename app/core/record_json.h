// The decoded record as one JSON object, for machine-readable output.
#pragma once

#include "app/core/request_summary.h"
#include "http/device_request.h"
#include "protocol/http_params.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace portico::app {

// What the server knew of the request before its record: written first in the record's
// object as Method, Path, Content_Type, Body_Bytes, Form, Block, Enciphered and Notice
// ("" when there is none). Path and Content_Type are read byte by byte (ASCII as it
// stands, other bytes as the characters of those codes).
struct TRequestKeys {
  const http::TRequestSummary& Request;
  const TRecordSummary& Summary;
  std::string_view Notice;
};

// A record's JSON object, and where in it its User_Params array lies (for a store that
// keeps that apart too).
struct TRecordJson {
  std::string Text;
  std::size_t User_Params_Offset = 0;
  std::size_t User_Params_Size = 0;

  std::string_view User_Params() const {
    return std::string_view(Text).substr(User_Params_Offset, User_Params_Size);
  }
};

// The record as one JSON object on one line. Keys: the request's (when Request is given),
// User_Params ([name, value] pairs in order), Session_Id, the numeric fields, Password
// ("********" unless Show_Password), Log_Event_Text, Log_Time ("YYYY-MM-DDTHH:MM:SS.mmm"),
// Data (upper-case hex) and Data_Trailing_Zeros (a run of CompactZeroRun or more zero
// bytes at Data's end is given as its length here instead of in Data, as the log does; 0
// otherwise), Group_Access_Zones, Sensors, Screen, and Carried: the long names of the fields
// the request carried, in the vocabulary's order (a field not among them was not sent and
// holds its default). Texts are written as TJsonWriter
// writes them: UTF-8, bytes that are not as U+FFFD, line breaks and direction marks
// escaped. The user parameters are written as they are read, so a request of a million of
// them costs their text, not a document of a million nodes.
TRecordJson RecordToJson(const THttpParams& Params, bool Show_Password,
                         const TRequestKeys* Request = nullptr);

}  // namespace portico::app
