// The web API's routes of the devices and their commands, and the waits for a command:
// handlers over the running server's roster and command queue, for the page's route
// table (web::TWebOptions::Api_Routes).
#pragma once

#include "commands/command_queue.h"
#include "devices/device_roster.h"
#include "web/web_exchange.h"

#include <vector>

namespace portico::app {

// What the routes answer from; either may be null (not running), and the routes that
// need it answer 503 with the reason. Both must outlive the page.
struct TApiHosts {
  devices::TDeviceRoster* Roster = nullptr;
  commands::TCommandQueue* Commands = nullptr;
};

// GET /api/devices, GET and DELETE /api/devices/{id} (a Device_Id "7" or "peer:ADDRESS":
// 400 for another text, 404 for a device not known, 204 once forgotten), GET and POST
// /api/devices/{id}/commands (a Device_Id only: 409 for a peer: device; POST takes
// ParseCommandBody's body, 400 for another, and answers 201 with the command queued by
// the client's address, or the queue's refusal), GET and DELETE /api/commands/{id}
// (cancels: 200, or 404/409), GET /api/commands/{id}/wait?timeout=S (the command once it
// is settled, or 408 after S seconds, 30 unless said, at most 300).
std::vector<web::TApiRoute> DeviceRoutes(TApiHosts Hosts);

}  // namespace portico::app
