// How portico-ctl shows the API's answers as text: a table of devices or records, the
// fields of one object a line each. Every text from the server (a device's Session_Id, its
// user parameters) is shown escaped, so that no control character, line separator or
// direction mark reaches the terminal.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace portico::tools::ctl {

// The API's JSON with its keys in the order the server wrote them.
using TJson = nlohmann::ordered_json;

// Utf8 on one line: as the server's log shows device text (controls as "\n", "\xHH", the
// line separators and direction controls as "\uXXXX", bytes that are not UTF-8 as "\xHH").
std::string Shown(std::string_view Utf8);

// A value as a short text: a string escaped as Shown does, null (a step not reached) as
// "-", a number or flag as JSON writes it, an object as "NAME=VALUE, ..." and an array as
// "VALUE, ...", an object or array inside them as "{...}" or "[...]".
std::string ValueText(const TJson& Value);

// The members of Object, one "Name: value" a line (ValueText), names aligned; the names
// are escaped too. Anything other than an object is one line of its ValueText.
std::string FieldLines(const TJson& Object);

// The devices of GET /api/devices ({"devices": [...]}) as a table: Device, State, Last
// seen, Interval, Clock offset, Requests (all types together), Queued. A member missing or
// of another type shows as "-".
std::string DevicesTable(const TJson& Devices);

// The rows of GET /api/records ({"records": [...]}) as a table, one line each: Id, Time,
// Device, Type (its name when it has one), Card, Session, Peer, Params.
std::string RecordsTable(const TJson& Records);

// One command in a line: "command 12: completed (Door_Opened)", its Id and State, and the
// type of the completion when there was one.
std::string CommandStateLine(const TJson& Command);

}  // namespace portico::tools::ctl
