#include "web/wait_query.h"

#include "text/decimal_text.h"
#include "web/query_pairs.h"
#include "web/query_string_filter.h"

#include <set>

namespace portico::web {

std::optional<TWaitQuery> ParseWaitQuery(std::string_view Query, bool Filters, std::string& Error) {
  TWaitQuery Wait;
  std::string Rest;  // the filters' pairs, for the records' own parser
  std::set<std::string, std::less<>> Seen;
  const auto Fail = [&Error](std::string Why) -> std::optional<TWaitQuery> {
    Error = std::move(Why);
    return std::nullopt;
  };
  TQueryPairs Pairs(Query);
  while (const std::optional<TQueryPair> Pair = Pairs.Next()) {
    const std::string& Name = Pair->Name;
    const std::string& Value = Pair->Value;
    if (Name == "timeout" || Name == "after") {
      if (!Seen.insert(Name).second) return Fail("parameter " + Name + " given twice");
      if (Value.empty()) continue;
      const auto Number = ParseDecimal<std::int64_t>(Value);
      if (Name == "timeout") {
        if (!Number || *Number < 0 || *Number > Max_Wait.count())
          return Fail("parameter timeout takes seconds from 0 to " +
                      std::to_string(Max_Wait.count()) + ", not \"" + Value + "\"");
        Wait.Timeout = std::chrono::seconds(*Number);
      } else if (!Filters) {
        return Fail("unknown parameter \"after\"");
      } else {
        if (!Number || *Number < 0)
          return Fail("parameter after takes a record Id from 0, not \"" + Value + "\"");
        Wait.After = *Number;
      }
      continue;
    }
    if (!Filters) return Fail("unknown parameter \"" + Name + "\"");
    if (Name == "before" || Name == "limit")
      return Fail("parameter " + Name + " is not taken by a wait: it answers one record");
    if (!Rest.empty()) Rest += '&';
    Rest += Pair->Sent;
  }
  if (Filters) {
    auto Filter = ParseRecordQuery(Rest, Error);
    if (!Filter) return std::nullopt;
    Wait.Filter = std::move(*Filter);
  }
  return Wait;
}

}  // namespace portico::web
