#include "web/query_string_filter.h"

#include "text/decimal_text.h"
#include "text/utf8.h"
#include "web/query_pairs.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>

namespace portico::web {
namespace {

// Whether Text is a leading part of "YYYY-MM-DDTHH:MM:SS.mmmZ" (digits where digits go,
// the separators where they go), so that it compares with Time_Received as a time does.
bool IsTimePrefix(std::string_view Text) {
  // A '0' stands for a digit and any other character for itself, so "2024-0" passes and "2024/"
  // fails. Only the shape is checked: "2024-99" passes as well.
  constexpr std::string_view Shape = "0000-00-00T00:00:00.000Z";
  if (Text.empty() || Text.size() > Shape.size()) return false;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const bool Digit = Text[I] >= '0' && Text[I] <= '9';
    if (Shape[I] == '0' ? !Digit : Text[I] != Shape[I]) return false;
  }
  return true;
}

// What a parameter's setter says of a value it does not take: the whole message, or empty
// once the value is set in the filter.
using TSetter = std::string (*)(std::string_view Name, const std::string& Value,
                                records::TRecordFilter& Filter);

// The message for a Value that parameter Name does not take.
std::string Takes(std::string_view Name, std::string_view What, const std::string& Value) {
  std::string Why = "parameter ";
  Why.append(Name).append(" takes ").append(What).append(", not \"").append(Value).append("\"");
  return Why;
}

// The member to set is a template argument, so one body serves several fields and each instance
// still has the plain TSetter signature that the table needs.
template <std::optional<std::uint32_t> records::TRecordFilter::*Member>
std::string SetNumber(std::string_view Name, const std::string& Value,
                      records::TRecordFilter& Filter) {
  const auto Number = ParseDecimal<std::uint32_t>(Value);
  if (!Number) return Takes(Name, "a decimal number from 0 to 4294967295", Value);
  Filter.*Member = *Number;
  return {};
}

template <std::optional<std::string> records::TRecordFilter::*Member>
std::string SetTime(std::string_view Name, const std::string& Value,
                    records::TRecordFilter& Filter) {
  if (!IsTimePrefix(Value))
    return Takes(Name, "a UTC time YYYY-MM-DDTHH:MM[:SS[.mmm]] or its start", Value);
  Filter.*Member = Value;
  return {};
}

template <std::optional<std::string> records::TRecordFilter::*Member>
std::string SetAsSent(std::string_view, const std::string& Value, records::TRecordFilter& Filter) {
  Filter.*Member = Value;
  return {};
}

std::string SetCardId(std::string_view Name, const std::string& Value,
                      records::TRecordFilter& Filter) {
  // Compared as text, so it must be written as the record writes it.
  const auto Number = ParseDecimal<std::uint64_t>(Value);
  // Writing the number back settles the form: "007" is refused even if it parses, since 7 is
  // written as "7".
  if (!Number || std::to_string(*Number) != Value)
    return Takes(Name, "a decimal number without leading zeros", Value);
  Filter.Card_Id = Value;
  return {};
}

std::string SetText(std::string_view, const std::string& Value, records::TRecordFilter& Filter) {
  if (const std::size_t Characters = Utf8CharacterCount(Value);
      Characters > Max_Text_Filter_Characters)
    return "parameter text takes at most " + std::to_string(Max_Text_Filter_Characters) +
           " characters, not " + std::to_string(Characters);
  Filter.Text = Value;
  return {};
}

std::string SetBefore(std::string_view Name, const std::string& Value,
                      records::TRecordFilter& Filter) {
  const auto Id = ParseDecimal<std::int64_t>(Value);
  if (!Id || *Id < 1) return Takes(Name, "a record Id from 1", Value);
  Filter.Before_Id = *Id;
  return {};
}

std::string SetLimit(std::string_view Name, const std::string& Value,
                     records::TRecordFilter& Filter) {
  const auto Limit = ParseDecimal<std::size_t>(Value);
  if (!Limit || *Limit < 1 || *Limit > records::Max_Page_Records)
    return Takes(Name, "a number from 1 to " + std::to_string(records::Max_Page_Records), Value);
  Filter.Limit = *Limit;
  return {};
}

// The parameters the table's query string takes, each with what sets it in the filter; any
// other name is refused.
struct TParameter {
  std::string_view Name;
  TSetter Set;
};
// Names match exactly and case counts, so "Limit" is unknown. A new parameter needs just a row
// here when one of the setters fits its field.
constexpr TParameter Parameters[] = {
    {"device_id", SetNumber<&records::TRecordFilter::Device_Id>},
    {"session_id", SetAsSent<&records::TRecordFilter::Session_Id>},
    {"card_id", SetCardId},
    {"message_type", SetNumber<&records::TRecordFilter::Message_Type>},
    {"peer", SetAsSent<&records::TRecordFilter::Peer_Address>},
    {"from", SetTime<&records::TRecordFilter::From>},
    {"to", SetTime<&records::TRecordFilter::To>},
    {"text", SetText},
    {"before", SetBefore},
    {"limit", SetLimit},
};

}  // namespace

std::optional<records::TRecordFilter> ParseRecordQuery(std::string_view Query, std::string& Error) {
  records::TRecordFilter Filter;
  std::set<std::string, std::less<>> Seen;
  const auto Fail = [&Error](std::string Why) -> std::optional<records::TRecordFilter> {
    Error = std::move(Why);
    return std::nullopt;
  };
  TQueryPairs Pairs(Query);
  while (const std::optional<TQueryPair> Pair = Pairs.Next()) {
    const std::string& Name = Pair->Name;
    const std::string& Value = Pair->Value;
    if (!Seen.insert(Name).second) return Fail("parameter " + Name + " given twice");
    const auto Known = std::find_if(std::begin(Parameters), std::end(Parameters),
                                    [&](const TParameter& P) { return P.Name == Name; });
    if (Known == std::end(Parameters)) return Fail("unknown parameter \"" + Name + "\"");
    if (Value.empty()) continue;
    if (std::string Why = Known->Set(Name, Value, Filter); !Why.empty())
      return Fail(std::move(Why));
  }
  return Filter;
}

}  // namespace portico::web
