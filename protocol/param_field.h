// The record's fields as the protocol names them (TParamField), and TCarriedFields: which of
// them one request carried. Apart from the vocabulary so that the record itself
// (http_params.h) can say what it carried.
#pragma once

#include <cstddef>
#include <cstdint>

namespace portico {

// The 21 fields, in the order in which loaders assign them: Data_Count before Data and
// Reader_Count before Sensors, because the later conversion reads the earlier field.
enum class TParamField {
  Session_Id,
  Message_Type,
  Completed_Type,
  Process_Id,
  Device_Id,
  Reader_Num,
  Reader_Count,
  Card_Id,
  Password,
  Registration_Number,
  User_Count,
  Log_Count,
  Log_Event,
  Log_Time,
  Data_Count,
  Data,
  Access_Zones,
  Sensors,
  Screen_Model,
  Screen_Width,
  Screen_Height
};

inline constexpr std::size_t ParamFieldCount = 21;

// A set of fields: the ones a request carried, so that a field the request did not send
// (which reads as its default) is told apart from one sent with the default's value.
// CarriedNames (vocabulary.h) gives their names.
class TCarriedFields {
 public:
  constexpr bool Has(TParamField Field) const { return (FBits & Bit(Field)) != 0; }
  constexpr void Set(TParamField Field) { FBits |= Bit(Field); }
  constexpr bool Empty() const { return FBits == 0; }
  // One bit per field, bit i for the field of number i.
  constexpr std::uint32_t Bits() const { return FBits; }

  friend constexpr bool operator==(TCarriedFields, TCarriedFields) = default;

 private:
  static constexpr std::uint32_t Bit(TParamField Field) {
    return std::uint32_t{1} << static_cast<unsigned>(Field);
  }

  std::uint32_t FBits = 0;
};

static_assert(ParamFieldCount <= 32, "one bit per field");

}  // namespace portico
