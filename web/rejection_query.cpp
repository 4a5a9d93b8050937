#include "web/rejection_query.h"

#include "text/decimal_text.h"
#include "web/query_pairs.h"

#include <cstdint>
#include <set>

namespace portico::web {
namespace {

// What a value is refused with; the value is the sender's and is shown as JSON escapes it.
std::string Takes(std::string_view Name, std::string_view What, std::string_view Value) {
  std::string Why = "parameter ";
  Why.append(Name).append(" takes ").append(What).append(", not \"").append(Value).append("\"");
  return Why;
}

// Sets Name's Value in Filter; the refusal's text when it is not taken, else empty.
std::string Set(std::string_view Name, const std::string& Value,
                records::TRejectionFilter& Filter) {
  if (Name == "limit") {
    const auto Limit = ParseDecimal<std::size_t>(Value);
    if (!Limit || *Limit < 1 || *Limit > records::Max_Page_Records)
      return Takes(Name, "a number from 1 to " + std::to_string(records::Max_Page_Records), Value);
    Filter.Limit = *Limit;
  } else if (Name == "before") {
    const auto Id = ParseDecimal<std::int64_t>(Value);
    if (!Id || *Id < 1) return Takes(Name, "an Id from 1", Value);
    Filter.Before_Id = *Id;
  } else if (Name == "kind") {
    const auto Kind = records::KindNamed(Value);
    if (!Kind) return Takes(Name, "rejected or lost", Value);
    Filter.Kind = *Kind;
  } else {
    return "unknown parameter \"" + std::string(Name) + "\"";
  }
  return {};
}

}  // namespace

std::optional<records::TRejectionFilter> ParseRejectionQuery(std::string_view Query,
                                                             std::string& Error) {
  records::TRejectionFilter Filter;
  std::set<std::string, std::less<>> Seen;
  TQueryPairs Pairs(Query);
  while (const std::optional<TQueryPair> Pair = Pairs.Next()) {
    if (!Seen.insert(Pair->Name).second) {
      Error = "parameter " + Pair->Name + " given twice";
      return std::nullopt;
    }
    // An unknown name is refused even without a value; a known one's empty value is none.
    if (Pair->Value.empty() &&
        (Pair->Name == "limit" || Pair->Name == "before" || Pair->Name == "kind"))
      continue;
    if (std::string Why = Set(Pair->Name, Pair->Value, Filter); !Why.empty()) {
      Error = std::move(Why);
      return std::nullopt;
    }
  }
  return Filter;
}

}  // namespace portico::web
