// The roster's devices and the queue's commands as rows of the record store's devices and
// commands tables, and back: what a server keeps across a restart. Times are the records'
// UTC text to the millisecond; a device's requests by type and its last heartbeat
// intervals are JSON texts ({"1":20,"3":4}, [20,20.5]).
#pragma once

#include "commands/command.h"
#include "devices/device_figures.h"
#include "devices/device_view.h"
#include "records/state_rows.h"

#include <chrono>
#include <optional>

namespace portico::app {

records::TDeviceRow DeviceRowOf(const devices::TDeviceView& View);

// The device a row holds, in the state it is in at Now under Limits (a device silent
// since before the restart is late or offline at once, without an event). None when the
// row is not one this program writes: a key Parse refuses, a time or JSON text that does
// not read. A row read back has its heartbeat interval (the median of its intervals) and
// at most Heartbeat_Intervals_Kept intervals (the last ones); its Session_Id is cut to
// Max_Session_Id_Bytes as the roster keeps it.
std::optional<devices::TDeviceView> DeviceViewOf(const records::TDeviceRow& Row,
                                                 std::chrono::system_clock::time_point Now,
                                                 const devices::TStateLimits& Limits);

records::TCommandRow CommandRowOf(const commands::TCommandView& View);

// The command a row holds; none when the row is not one this program writes (a state it
// does not name, a time that does not read, numbers beyond their fields).
std::optional<commands::TCommandView> CommandViewOf(const records::TCommandRow& Row);

}  // namespace portico::app
