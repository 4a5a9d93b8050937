// The filters of portico-ctl's records and wait commands: one table gives each option, the
// query parameter of the records API it becomes and how its value is checked, and the query
// string is built from what was given.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace portico::tools::ctl {

// Which commands take a filter.
enum class TFilterUse { fuBoth, fuRecords, fuWait };

// Checks an option's Value and may rewrite it into what the API takes (a message type's
// name into its number). Returns the message for standard error, or empty when it is good.
using TFilterCheck = std::string (*)(std::string_view Option, std::string& Value);

struct TFilterOption {
  std::string_view Option;     // "--device"
  std::string_view Parameter;  // "device_id"
  std::string_view Value_Name;
  std::string_view Help;
  TFilterUse Use;
  TFilterCheck Check;  // nullptr: taken as it is (the server says what it does not take)
};

inline constexpr std::size_t Filter_Count = 11;

// The filter options, in the order their parameters appear in the query string.
extern const std::array<TFilterOption, Filter_Count> Filter_Options;

// The value given for each row of Filter_Options; absent when the option was not given.
struct TRecordFilters {
  std::array<std::optional<std::string>, Filter_Count> Values;
};

// Checks each given value with its row's check, rewriting it as the row says. Returns the
// first message, or empty when every value is good.
std::string CheckFilters(TRecordFilters& Filters);

// "device_id=7&session_id=S-1": the given filters as NAME=VALUE pairs, each value
// percent-encoded (only letters, digits and "-._~" go as they are); empty when none was
// given.
std::string FilterQuery(const TRecordFilters& Filters);

}  // namespace portico::tools::ctl
