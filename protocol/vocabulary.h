// The parameter vocabulary: the long and short names of the record's fields, the
// reserved names, and the conversion of a parameter's text into its field.
#pragma once

#include <array>

#include "protocol/http_params.h"
#include "protocol/text.h"

namespace portico {

// The 21 fields, in the order in which loaders assign them: Data_Count before Data and
// Reader_Count before Sensors, because the later conversion reads the earlier field.
enum class TParamField {
  Session_Id, Message_Type, Completed_Type, Process_Id, Device_Id, Reader_Num,
  Reader_Count, Card_Id, Password, Registration_Number, User_Count, Log_Count, Log_Event,
  Log_Time, Data_Count, Data, Access_Zones, Sensors, Screen_Model, Screen_Width,
  Screen_Height
};

struct TParamName {
  TParamField Field;
  TextView Long_Name;
  TextView Short_Name;
};

inline constexpr std::size_t ParamFieldCount = 21;
extern const std::array<TParamName, ParamFieldCount> ParamNames;

// The 21 two-letter names under which fields travel as multipart parts.
extern const std::array<TextView, ParamFieldCount> ShortParamNames;

// The 22 names that the protocol decodes itself: "b" and the 21 long names.
extern const std::array<TextView, 22> ReservedParamNames;

// Whether Name, lower-cased under the process locale, equals a lower-cased reserved name.
bool IsKnownParamName(TextView Name);

// The position in ParamNames of the long name that Name equals ignoring case, or -1.
int LongNameIndex(TextView Name, const TLowerCaser& Lower = TLowerCaser());

// Converts Value as the field's vocabulary entry says and stores it. "Data" is read by
// DataFromText with the Data_Count already stored; "Sensors" is unpacked with the
// Reader_Count already stored.
void AssignParamField(THttpParams& Params, TParamField Field, TextView Value);

}  // namespace portico
