// A command as the web API and the live tail show it (COMMAND).
#pragma once

#include "commands/command.h"

#include <string>

namespace portico::app {

// {"Id":12,"Device_Id":7,"Command":"OPEN 1","Process_Id":42|null,"Timeout":300,
// "Resends":0,"Resends_Left":0,"State":"completed","Queued_By":"127.0.0.1",
// "Queued":...,"Sent":...|null,"Sent_In":1311|null,"Completed":...|null,
// "Completed_By":1312|null,"Completed_Type":"Door_Opened"|null,"Cancelled":...|null,
// "Expired":...|null}, in this order; times in UTC ("2027-01-04T10:00:00.000Z"). An
// untagged command (Process_Id none or 0) has a null Process_Id.
std::string CommandJson(const commands::TCommandView& Command);

}  // namespace portico::app
