#include "protocol/completed_type.h"

#include <array>
#include <string_view>

namespace portico {
namespace {

// In the order of THttpCompletedType.
constexpr std::array<std::string_view, 9> Names = {
    "None",           "User_Inserted",         "User_Updated",
    "User_Forbidden", "User_Unforbidden",      "User_Write_Data",
    "User_Read_Data", "User_Write_Data_Error", "User_Read_Data_Error"};
static_assert(Names.size() == hctUser_Read_Data_Error + 1, "one name per completed type");

}  // namespace

std::string CompletedTypeName(THttpCompletedType Type) {
  if (Type < Names.size()) return std::string(Names[Type]);
  return std::to_string(static_cast<unsigned>(Type));
}

bool IsErrorCompletedType(THttpCompletedType Type) {
  return Type == hctUser_Write_Data_Error || Type == hctUser_Read_Data_Error;
}

}  // namespace portico
