/*
 * Checks from one table the text and the error flag given for completed types 0 to 8 and for two
 * values past them.
 */
#include "protocol/completed_type.h"

#include <gtest/gtest.h>

namespace portico {
namespace {

TEST(CompletedType, NamesAndErrorsOfEveryByte) {
  const struct {
    const char* name;
    unsigned value;
    const char* text;
    bool error;
  } cases[] = {
      {"none", 0, "None", false},
      {"inserted", 1, "User_Inserted", false},
      {"updated", 2, "User_Updated", false},
      {"forbidden", 3, "User_Forbidden", false},
      {"unforbidden", 4, "User_Unforbidden", false},
      {"write", 5, "User_Write_Data", false},
      {"read", 6, "User_Read_Data", false},
      {"write error", 7, "User_Write_Data_Error", true},
      {"read error", 8, "User_Read_Data_Error", true},
      {"beyond the last", 9, "9", false},
      {"the last byte", 255, "255", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cast lets the table reach 9 and 255, whose text is just the decimal number.
    const auto Type = static_cast<THttpCompletedType>(c.value);
    EXPECT_EQ(CompletedTypeName(Type), c.text);
    // Only 7 and 8 count as errors here; User_Forbidden and the unnamed values do not.
    EXPECT_EQ(IsErrorCompletedType(Type), c.error);
  }
}

}  // namespace
}  // namespace portico
