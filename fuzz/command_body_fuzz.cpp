// Fuzz target: the body of a request that queues a command, and the query of a request
// that waits, as a client sends them.
//
// Input: the first byte picks the reader (even: the body, odd: the query of /api/wait,
// whose filters are the records'); the rest is the text, any bytes.
// Properties: neither throws; a refusal always says why; a body read has exactly the
// members the JSON holds, each of its type (Command a string, Process_Id within 32 bits);
// a wait read waits 0 to 300 seconds and for a record after an Id from 0.
#include "app/api/command_body.h"
#include "fuzz/fuzz_check.h"
#include "web/wait_query.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace portico;
using portico::fuzz::FuzzCheck;

void Body(std::string_view Input) {
  std::string Error;
  const auto Read = app::ParseCommandBody(Input, Error);
  if (!Read) {
    FuzzCheck(!Error.empty(), "a body refused says why");
    return;
  }
  const auto Parsed = nlohmann::json::parse(Input, nullptr, false);
  FuzzCheck(Parsed.is_object(), "a body read is a JSON object");
  FuzzCheck(Parsed.contains("Command") && Parsed["Command"].is_string() &&
                Parsed["Command"].get<std::string>() == Read->Command,
            "Command is the object's string");
  for (const auto& [Name, Value] : Parsed.items())
    FuzzCheck(Name == "Command" || Name == "Process_Id" || Name == "Timeout" || Name == "Resends",
              "no other member is taken");
  FuzzCheck(Read->Process_Id.has_value() == Parsed.contains("Process_Id"),
            "Process_Id is read when it is there");
  if (Read->Process_Id)
    FuzzCheck(Parsed["Process_Id"].is_number_integer() &&
                  Parsed["Process_Id"].get<std::uint64_t>() == *Read->Process_Id,
              "Process_Id is the object's integer");
}

void Query(std::string_view Input) {
  std::string Error;
  const auto Read = web::ParseWaitQuery(Input, true, Error);
  if (!Read) {
    FuzzCheck(!Error.empty(), "a query refused says why");
    return;
  }
  FuzzCheck(Read->Timeout.count() >= 0 && Read->Timeout <= web::Max_Wait,
            "a wait lasts 0 to 300 seconds");
  FuzzCheck(!Read->After || *Read->After >= 0, "after is an Id from 0");
  FuzzCheck(!Read->Filter.Before_Id, "a wait takes no before");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const std::string_view Input(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  if (Data[0] % 2 == 0)
    Body(Input);
  else
    Query(Input);
  return 0;
}
