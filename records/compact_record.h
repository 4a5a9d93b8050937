// The Record column as the store's file keeps it: the record's JSON object without the two
// groups that are nearly always all zero (Group_Access_Zones and Sensors, three quarters of
// a card read's object), and the whole object again from it. A group is left out only when
// its text is exactly the all-zero one, so that putting it back gives the object byte for
// byte; every other member is kept as it is. Rows written before the file kept compact
// records hold the whole object (docs/RECORDS.md tells the two apart).
#pragma once

#include <string>
#include <string_view>

namespace portico::records {

// The JSON text of a group whose members are all zero, as the record's writer gives it:
// Group_Access_Zones with its 16 zones, Sensors with its 16 readers.
std::string_view DefaultZonesJson();
std::string_view DefaultSensorsJson();

// Whole without the members ,"Group_Access_Zones":{...} and ,"Sensors":{...} that hold
// exactly the default texts above and stand, in that order, just before ,"Screen":.
// Into Compact (its room is reused); anything else (an empty text, a record that is not
// one of ours, a group with a value set) is copied as it is.
void CompactRecordInto(std::string_view Whole, std::string& Compact);

// The whole record again: Compact with each group it lacks put back, as the default
// text, in its place before ,"Screen":. A text without ,"Screen": (empty, or not a
// record of ours) is given as it is.
std::string WholeRecord(std::string Compact);

}  // namespace portico::records
