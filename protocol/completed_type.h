// The names of the completed types a device reports in a Completed request, and which of
// them report that the work failed.
#pragma once

#include "protocol/http_params.h"

#include <string>

namespace portico {

// The enumerator's name without its prefix ("User_Inserted", "User_Read_Data_Error");
// "None" for hctNone; a value beyond the last enumerator (a device may send any byte) is
// its decimal number ("9").
std::string CompletedTypeName(THttpCompletedType Type);

// True for the ..._Error types: the device says the command it completes failed.
bool IsErrorCompletedType(THttpCompletedType Type);

}  // namespace portico
