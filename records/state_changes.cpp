#include "records/state_changes.h"

#include <utility>

namespace portico::records {

void TStateChanges::Device(TDeviceRow Row) {
  const auto Found = FDevices.find(Row.Device);
  if (Found == FDevices.end()) {
    std::string Key = Row.Device;
    FDevices.emplace(std::move(Key), std::move(Row));
  } else if (!Found->second || Row.Changes >= Found->second->Changes) {
    Found->second = std::move(Row);
  }
}

void TStateChanges::ForgetDevice(const std::string& Device) {
  FDevices.insert_or_assign(Device, std::nullopt);
}

void TStateChanges::Command(TCommandRow Row) {
  const auto Found = FCommands.find(Row.Id);
  if (Found == FCommands.end())
    FCommands.emplace(Row.Id, std::move(Row));
  else if (Row.Changes >= Found->second.Changes)
    Found->second = std::move(Row);
}

void TStateChanges::Add(TStateChanges&& Later) {
  for (auto& [Key, Row] : Later.FDevices) {
    if (Row)
      Device(std::move(*Row));
    else
      FDevices.insert_or_assign(Key, std::nullopt);
  }
  for (auto& [Id, Row] : Later.FCommands) Command(std::move(Row));
  Later = {};
}

void TStateChanges::TakeBackEarlier(TStateChanges&& Earlier) {
  // A key already here came later: emplace leaves it.
  for (auto& [Key, Row] : Earlier.FDevices) FDevices.emplace(Key, std::move(Row));
  for (auto& [Id, Row] : Earlier.FCommands) Command(std::move(Row));
  Earlier = {};
}

}  // namespace portico::records
