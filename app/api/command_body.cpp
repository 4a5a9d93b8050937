#include "app/api/command_body.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace portico::app {
namespace {

using TJson = nlohmann::json;

// Number as an integer from Min to Max; none for any other value (a float, a string, a
// number out of that range).
template <typename TInteger>
std::optional<TInteger> IntegerOf(const TJson& Number, std::int64_t Min, std::int64_t Max) {
  if (Number.is_number_unsigned()) {
    const auto Value = Number.get<std::uint64_t>();
    if (Min > 0 && Value < static_cast<std::uint64_t>(Min)) return std::nullopt;
    if (Value > static_cast<std::uint64_t>(Max)) return std::nullopt;
    return static_cast<TInteger>(Value);
  }
  if (Number.is_number_integer()) {
    const auto Value = Number.get<std::int64_t>();
    if (Value < Min || Value > Max) return std::nullopt;
    return static_cast<TInteger>(Value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<TCommandBody> ParseCommandBody(std::string_view Body, std::string& Error) {
  const TJson Parsed = TJson::parse(Body, nullptr, false);
  if (Parsed.is_discarded()) {
    Error = "the body is not JSON: send {\"Command\": \"...\"}";
    return std::nullopt;
  }
  if (!Parsed.is_object()) {
    Error = "the body is a JSON object: {\"Command\": \"...\"}";
    return std::nullopt;
  }
  TCommandBody Command_Body;
  bool Has_Command = false;
  constexpr std::int64_t Int64_Max = std::numeric_limits<std::int64_t>::max();
  for (const auto& [Name, Value] : Parsed.items()) {
    if (Name == "Command") {
      if (!Value.is_string()) {
        Error = "Command takes a string";
        return std::nullopt;
      }
      Command_Body.Command = Value.get<std::string>();
      Has_Command = true;
    } else if (Name == "Process_Id") {
      Command_Body.Process_Id = IntegerOf<std::uint32_t>(Value, 0, 4294967295);
      if (!Command_Body.Process_Id) {
        Error = "Process_Id takes an integer from 0 to 4294967295";
        return std::nullopt;
      }
    } else if (Name == "Timeout" || Name == "Resends") {
      const auto Number =
          IntegerOf<std::int64_t>(Value, std::numeric_limits<std::int64_t>::min(), Int64_Max);
      if (!Number) {
        Error = Name + " takes an integer";
        return std::nullopt;
      }
      (Name == "Timeout" ? Command_Body.Timeout : Command_Body.Resends) = *Number;
    } else {
      // The name is the client's: it is cut and given back as JSON escapes it.
      Error = "unknown member \"" + Name.substr(0, 64) +
              "\": the body takes Command, Process_Id, Timeout and Resends";
      return std::nullopt;
    }
  }
  if (!Has_Command) {
    Error = "the body needs Command: {\"Command\": \"...\"}";
    return std::nullopt;
  }
  return Command_Body;
}

}  // namespace portico::app
