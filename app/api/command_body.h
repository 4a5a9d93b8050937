// The body of a request that queues a command: {"Command": "OPEN 1", "Process_Id": 42,
// "Timeout": 300, "Resends": 0}, only Command needed, read strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace portico::app {

struct TCommandBody {
  std::string Command;
  std::optional<std::uint32_t> Process_Id;
  std::optional<std::int64_t> Timeout;
  std::optional<std::int64_t> Resends;
};

// Body read as one JSON object whose members are Command (a string), and optionally
// Process_Id (an integer from 0 to 4294967295), Timeout and Resends (integers; their
// ranges are the queue's to check). None, with Error saying why, for a body that is not
// JSON, not an object, lacks Command, has a member of another type (a number with a
// fraction or an exponent is no integer, null is no value) or a member of another name.
std::optional<TCommandBody> ParseCommandBody(std::string_view Body, std::string& Error);

}  // namespace portico::app
