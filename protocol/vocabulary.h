// The parameter vocabulary: the long and short names of the record's fields, the
// reserved names, and the conversion of a parameter's text into its field.
#pragma once

#include "protocol/http_params.h"
#include "protocol/param_field.h"
#include "text/text.h"

#include <array>
#include <vector>

namespace portico {

struct TParamName {
  TParamField Field;
  TextView Long_Name;
  TextView Short_Name;
};

// The one table of the fields' names, in the order of TParamField: the long name under
// which a field travels as a query parameter, a form field or a block item, and the
// two-letter name of its multipart part. The other name tables derive from it.
inline constexpr std::array<TParamName, ParamFieldCount> ParamNames = {{
    {TParamField::Session_Id, u"Session_Id", u"SA"},
    {TParamField::Message_Type, u"Message_Type", u"MT"},
    {TParamField::Completed_Type, u"Completed_Type", u"CT"},
    {TParamField::Process_Id, u"Process_Id", u"PI"},
    {TParamField::Device_Id, u"Device_Id", u"DI"},
    {TParamField::Reader_Num, u"Reader_Num", u"RN"},
    {TParamField::Reader_Count, u"Reader_Count", u"RC"},
    {TParamField::Card_Id, u"Card_Id", u"CI"},
    {TParamField::Password, u"Password", u"PW"},
    {TParamField::Registration_Number, u"Registration_Number", u"RG"},
    {TParamField::User_Count, u"User_Count", u"UC"},
    {TParamField::Log_Count, u"Log_Count", u"LC"},
    {TParamField::Log_Event, u"Log_Event", u"LE"},
    {TParamField::Log_Time, u"Log_Time", u"LT"},
    {TParamField::Data_Count, u"Data_Count", u"DC"},
    {TParamField::Data, u"Data", u"DT"},
    {TParamField::Access_Zones, u"Group_Access_Zones", u"GA"},
    {TParamField::Sensors, u"Sensors", u"SN"},
    {TParamField::Screen_Model, u"Screen_Model", u"SM"},
    {TParamField::Screen_Width, u"Screen_Width", u"SW"},
    {TParamField::Screen_Height, u"Screen_Height", u"SH"},
}};

namespace detail {

constexpr bool ParamNamesFollowFieldOrder() {
  for (std::size_t i = 0; i < ParamNames.size(); ++i)
    if (static_cast<std::size_t>(ParamNames[i].Field) != i) return false;
  return true;
}

constexpr bool ShortNamesHaveTwoLetters() {
  for (const TParamName& Entry : ParamNames)
    if (Entry.Short_Name.size() != 2) return false;
  return true;
}

}  // namespace detail

static_assert(static_cast<std::size_t>(TParamField::Screen_Height) + 1 == ParamFieldCount,
              "one name entry per field");
static_assert(detail::ParamNamesFollowFieldOrder(), "ParamNames lists the fields in their order");
static_assert(detail::ShortNamesHaveTwoLetters(), "short names have two letters");

// The 21 two-letter names under which fields travel as multipart parts, in field order.
inline constexpr std::array<TextView, ParamFieldCount> ShortParamNames = [] {
  std::array<TextView, ParamFieldCount> Names{};
  for (std::size_t i = 0; i < ParamFieldCount; ++i) Names[i] = ParamNames[i].Short_Name;
  return Names;
}();

// The 22 names that the protocol decodes itself: "b" and the 21 long names.
inline constexpr std::array<TextView, ParamFieldCount + 1> ReservedParamNames = [] {
  std::array<TextView, ParamFieldCount + 1> Names{};
  Names[0] = u"b";
  for (std::size_t i = 0; i < ParamFieldCount; ++i) Names[i + 1] = ParamNames[i].Long_Name;
  return Names;
}();
static_assert(ReservedParamNames.size() == 22 && ShortParamNames.size() == ParamFieldCount);

// The position in ReservedParamNames of the name that Name equals ignoring case (as
// TLowerCaser folds it: ASCII letters only, for these names are ASCII), or -1. One hash
// and one comparison, whatever Name holds.
int ReservedNameIndex(TextView Name);

// Whether Name, lower-cased as LowerCase does, equals a lower-cased reserved name.
bool IsKnownParamName(TextView Name);

// The position in ParamNames of the long name that Name equals ignoring case, or -1.
int LongNameIndex(TextView Name);

// Converts Value as the field's vocabulary entry says and stores it. "Data" is read by
// DataFromText with the Data_Count already stored; "Sensors" is unpacked with the
// Reader_Count already stored.
void AssignParamField(THttpParams& Params, TParamField Field, TextView Value);

// The long names of the fields in Carried, in the vocabulary's order.
std::vector<TextView> CarriedNames(TCarriedFields Carried);
// The same names (ASCII) joined by ",", as the record store keeps them, and as a JSON
// array of strings, as the JSON record writes them: each request's record writes both, so
// neither converts a name.
std::string CarriedNamesText(TCarriedFields Carried);
std::string CarriedNamesJson(TCarriedFields Carried);

}  // namespace portico
