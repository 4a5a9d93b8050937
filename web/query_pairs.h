// The name=value pairs of a query string, one after another: each name and value
// percent-decoded, with the pair as it was sent. Empty pairs ("a=1&&b=2") are skipped; a
// pair without "=" has an empty value.
#pragma once

#include "http/percent_coding.h"

#include <optional>
#include <string>
#include <string_view>

namespace portico::web {

struct TQueryPair {
  std::string Name;
  std::string Value;
  std::string_view Sent;  // as in the query, still encoded
};

class TQueryPairs {
 public:
  explicit TQueryPairs(std::string_view Query) : FRest(Query) {}

  // The next pair; none after the last.
  std::optional<TQueryPair> Next() {
    while (!FRest.empty()) {
      const auto Amp = FRest.find('&');
      const std::string_view Pair = FRest.substr(0, Amp);
      FRest = Amp == std::string_view::npos ? std::string_view() : FRest.substr(Amp + 1);
      if (Pair.empty()) continue;
      const auto Eq = Pair.find('=');
      return TQueryPair{
          http::PercentDecode(Pair.substr(0, Eq)),
          Eq == std::string_view::npos ? std::string() : http::PercentDecode(Pair.substr(Eq + 1)),
          Pair};
    }
    return std::nullopt;
  }

 private:
  std::string_view FRest;
};

}  // namespace portico::web
