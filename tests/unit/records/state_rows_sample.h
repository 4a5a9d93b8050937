// Rows of the devices and commands tables for the record tests: one of each with every
// field set, and their fields as "Name=value" texts, so that a failure names the field.
#pragma once

#include "records/state_rows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace portico::records::test {

// Device 7 heard from with every field set, none NULL.
TDeviceRow DeviceRowSample(const std::string& Device = "7");
// A sent command of device 7 with every field set, none NULL.
TCommandRow CommandRowSample(std::int64_t Id = 1);

std::vector<std::string> Fields(const TDeviceRow& Row);
std::vector<std::string> Fields(const TCommandRow& Row);
template <typename Row>
std::vector<std::vector<std::string>> Fields(const std::vector<Row>& Rows) {
  std::vector<std::vector<std::string>> All;
  for (const Row& One : Rows) All.push_back(Fields(One));
  return All;
}

}  // namespace portico::records::test
