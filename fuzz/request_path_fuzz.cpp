// Fuzz target: the whole road of a request below the server: raw HTTP bytes (one or more
// requests back to back, as a capture holds them) -> Beast's parser -> the request
// conversion -> the request pipeline of the application (LoadParams, the parameter log,
// the record display and the JSON record), with and without deciphering.
//
// Properties: the user parameters never hold a reserved name; converting and handling
// the same request twice gives the same request, log lines and JSON; the JSON record
// serialises.
#include "app/core/request_decoding.h"
#include "app/core/request_pipeline.h"
#include "fuzz/fuzz_check.h"
#include "http/capture_reader.h"
#include "http/request_conversion.h"
#include "protocol/vocabulary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace portico;
using portico::fuzz::FuzzCheck;

// Enough to reach keep-alive sequences; more only repeats the work.
constexpr std::size_t MaxRequests = 8;

bool IsReservedName(TextView Name) {
  return std::any_of(ReservedParamNames.begin(), ReservedParamNames.end(),
                     [&](TextView Reserved) { return SameTextIgnoringCase(Name, Reserved); });
}

void CheckUserParams(const http::TDeviceRequest& Request, bool Crypto) {
  const auto Portico = app::DecodeRequest(Request, u"1234", Crypto);
  for (const TextView Line : Portico->Params.User_Params.Store())
    FuzzCheck(!IsReservedName(TNameValueList::NameOf(Line)),
              "the user parameters hold no reserved name");
}

app::TRequestSettings Settings(bool Crypto) {
  app::TRequestSettings S;
  S.Password = u"1234";
  S.Crypto_Enable = Crypto;
  S.Show_Fields = true;
  S.Want_Json = true;
  return S;
}

void CheckHandled(const app::THandledRequest& Handled) {
  FuzzCheck(Handled.Json.has_value(), "the JSON record is given when asked for");
  // Each request writes exactly its own lines: nothing the device sent may break a line
  // or put another control character into the log.
  for (const auto& Line : Handled.Entry_Lines)
    for (const char16_t C : Line)
      FuzzCheck(C >= 32 && C != 127, "no control character reaches a log line");
  // Throws (and so fails the run) on text that is not valid JSON (or not valid UTF-8).
  FuzzCheck(nlohmann::json::accept(*Handled.Json), "the JSON record is valid JSON");
}

void CheckRequest(const http::TBeastRequest& Beast_Request) {
  const http::TDeviceRequest Request = http::ConvertRequest(Beast_Request);
  const http::TDeviceRequest Again = http::ConvertRequest(Beast_Request);
  FuzzCheck(Request.RawHTTPCommand == Again.RawHTTPCommand && Request.Params == Again.Params &&
                Request.PostStream == Again.PostStream,
            "converting a request twice gives the same request");

  for (const bool Crypto : {false, true}) {
    CheckUserParams(Request, Crypto);
    const app::THandledRequest First = app::HandleRequest(Request, Settings(Crypto));
    CheckHandled(First);
    const app::THandledRequest Second = app::HandleRequest(Request, Settings(Crypto));
    FuzzCheck(First.Entry_Lines == Second.Entry_Lines, "the same request gives the same log lines");
    // Deciphering is deterministic, so the record must match even with crypto on.
    FuzzCheck(*First.Json == *Second.Json, "the same request gives the same JSON record");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Capture(reinterpret_cast<const char*>(Data), Size);
  const http::TCaptureReadResult Read = http::ReadCapturedRequests(Capture);
  const std::size_t Count = std::min(Read.Requests.size(), MaxRequests);
  for (std::size_t i = 0; i < Count; ++i) CheckRequest(Read.Requests[i].Request);
  return 0;
}
