// TStateChanges: the devices and commands that changed since the store's last batch,
// coalesced by their keys: a device seen a thousand times between two batches is one row
// to write. What the roster and the queue hand to the store, and what its writer takes
// with each batch of records.
#pragma once

#include "records/state_rows.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace portico::records {

class TStateChanges {
 public:
  // The device's row as it is now: replaces what an earlier change said of it (one with
  // fewer Changes; or its forgetting).
  void Device(TDeviceRow Row);
  // The device was let go: its row is deleted.
  void ForgetDevice(const std::string& Device);
  // The command's row as it is now: kept unless a row of the command with more Changes
  // is here already (two changes told on two threads may arrive in either order).
  void Command(TCommandRow Row);
  // Adds Later's changes to these, Later's winning: what came meanwhile to the store.
  void Add(TStateChanges&& Later);
  // Puts Earlier (a batch that could not be written) back behind these: a device or a
  // command changed since keeps its newer row.
  void TakeBackEarlier(TStateChanges&& Earlier);

  bool Empty() const { return FDevices.empty() && FCommands.empty(); }
  std::size_t Size() const { return FDevices.size() + FCommands.size(); }

  // By key; a device whose row is none is to be deleted.
  const std::map<std::string, std::optional<TDeviceRow>>& Devices() const { return FDevices; }
  const std::map<std::int64_t, TCommandRow>& Commands() const { return FCommands; }

 private:
  std::map<std::string, std::optional<TDeviceRow>> FDevices;
  std::map<std::int64_t, TCommandRow> FCommands;
};

}  // namespace portico::records
