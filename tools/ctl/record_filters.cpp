#include "tools/ctl/record_filters.h"

#include "http/percent_coding.h"
#include "text/decimal_text.h"
#include "tools/ctl/message_type_name.h"

#include <cstdint>

namespace portico::tools::ctl {
namespace {

std::string Refusal(std::string_view Option, std::string_view What, std::string_view Value) {
  std::string Why(Option);
  Why.append(" takes ").append(What).append(" (got \"").append(Value).append("\")");
  return Why;
}

std::string CheckNumber(std::string_view Option, std::string& Value) {
  if (!ParseDecimal<std::uint32_t>(Value))
    return Refusal(Option, "a decimal number from 0 to 4294967295", Value);
  return {};
}

// The records keep a card number as the decimal text of a 64-bit value, compared as text.
std::string CheckCard(std::string_view Option, std::string& Value) {
  const auto Number = ParseDecimal<std::uint64_t>(Value);
  if (!Number || std::to_string(*Number) != Value)
    return Refusal(Option, "a decimal number without leading zeros", Value);
  return {};
}

std::string CheckRecordId(std::string_view Option, std::string& Value) {
  const auto Id = ParseDecimal<std::int64_t>(Value);
  if (!Id || *Id < 1) return Refusal(Option, "a record Id from 1", Value);
  return {};
}

std::string CheckLimit(std::string_view Option, std::string& Value) {
  const auto Limit = ParseDecimal<unsigned>(Value);
  if (!Limit || *Limit < 1 || *Limit > 500) return Refusal(Option, "a number from 1 to 500", Value);
  return {};
}

std::string CheckType(std::string_view Option, std::string& Value) {
  const auto Number = MessageTypeFromName(Value);
  if (!Number)
    return Refusal(Option, "a message type (" + MessageTypeNames() + ", any letter case)", Value);
  Value = std::to_string(*Number);
  return {};
}

}  // namespace

const std::array<TFilterOption, Filter_Count> Filter_Options = {{
    {"--device", "device_id", "ID", "records of this Device_Id", TFilterUse::fuBoth, CheckNumber},
    {"--session", "session_id", "TEXT", "records of this Session_Id", TFilterUse::fuBoth, nullptr},
    {"--card", "card_id", "NUMBER", "records of this Card_Id", TFilterUse::fuBoth, CheckCard},
    {"--type", "message_type", "NAME",
     "records of this Message_Type: Read_Card, I_Am_Here, ... (any letter case)",
     TFilterUse::fuBoth, CheckType},
    {"--peer", "peer", "ADDRESS", "records sent from this address", TFilterUse::fuBoth, nullptr},
    {"--from", "from", "TIME", "records received at or after this UTC time (YYYY-MM-DDTHH:MM...)",
     TFilterUse::fuBoth, nullptr},
    {"--to", "to", "TIME", "records received up to this UTC time", TFilterUse::fuBoth, nullptr},
    {"--text", "text", "WORDS", "records whose user parameters hold this text", TFilterUse::fuBoth,
     nullptr},
    {"--before", "before", "ID", "records with an Id below this one (the next page)",
     TFilterUse::fuRecords, CheckRecordId},
    {"--limit", "limit", "N", "at most N records, 1 to 500 (the server's default is 50)",
     TFilterUse::fuRecords, CheckLimit},
    {"--after", "after", "ID",
     "a record with an Id above this one (default: the newest when asking)", TFilterUse::fuWait,
     CheckRecordId},
}};

std::string CheckFilters(TRecordFilters& Filters) {
  for (std::size_t I = 0; I < Filter_Count; ++I) {
    std::optional<std::string>& Value = Filters.Values[I];
    if (!Value || !Filter_Options[I].Check) continue;
    if (std::string Why = Filter_Options[I].Check(Filter_Options[I].Option, *Value); !Why.empty())
      return Why;
  }
  return {};
}

std::string FilterQuery(const TRecordFilters& Filters) {
  std::string Query;
  for (std::size_t I = 0; I < Filter_Count; ++I) {
    if (!Filters.Values[I]) continue;
    if (!Query.empty()) Query += '&';
    Query.append(Filter_Options[I].Parameter).append("=");
    Query += http::PercentEncode(*Filters.Values[I]);
  }
  return Query;
}

}  // namespace portico::tools::ctl
