#include "web/query_string_filter.h"

#include "http/percent_coding.h"
#include "text/decimal_text.h"

#include <cstdint>
#include <set>

namespace portico::web {
namespace {

// Whether Text is a leading part of "YYYY-MM-DDTHH:MM:SS.mmmZ" (digits where digits go,
// the separators where they go), so that it compares with Time_Received as a time does.
bool IsTimePrefix(std::string_view Text) {
  constexpr std::string_view Shape = "0000-00-00T00:00:00.000Z";
  if (Text.empty() || Text.size() > Shape.size()) return false;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const bool Digit = Text[I] >= '0' && Text[I] <= '9';
    if (Shape[I] == '0' ? !Digit : Text[I] != Shape[I]) return false;
  }
  return true;
}

// Characters of Text: a UTF-8 sequence (a lead byte and the continuation bytes it
// announces that follow it) counts one, and so does every other byte.
std::size_t CharacterCount(std::string_view Text) {
  std::size_t Count = 0;
  for (std::size_t I = 0; I < Text.size(); ++Count) {
    const auto Lead = static_cast<unsigned char>(Text[I++]);
    const std::size_t Follow = Lead >= 0xF0 && Lead <= 0xF7   ? 3
                               : Lead >= 0xE0 && Lead <= 0xEF ? 2
                               : Lead >= 0xC0 && Lead <= 0xDF ? 1
                                                              : 0;
    for (std::size_t K = 0;
         K < Follow && I < Text.size() && (static_cast<unsigned char>(Text[I]) & 0xC0) == 0x80; ++K)
      ++I;
  }
  return Count;
}

}  // namespace

std::optional<records::TRecordFilter> ParseRecordQuery(std::string_view Query, std::string& Error) {
  records::TRecordFilter Filter;
  std::set<std::string, std::less<>> Seen;
  const auto Fail = [&Error](std::string Why) -> std::optional<records::TRecordFilter> {
    Error = std::move(Why);
    return std::nullopt;
  };
  while (!Query.empty()) {
    const auto Amp = Query.find('&');
    const std::string_view Pair = Query.substr(0, Amp);
    Query = Amp == std::string_view::npos ? std::string_view() : Query.substr(Amp + 1);
    if (Pair.empty()) continue;
    const auto Eq = Pair.find('=');
    const std::string Name = http::PercentDecode(Pair.substr(0, Eq));
    const std::string Value =
        Eq == std::string_view::npos ? std::string() : http::PercentDecode(Pair.substr(Eq + 1));
    if (!Seen.insert(Name).second) return Fail("parameter " + Name + " given twice");
    const auto Bad = [&](std::string_view Takes) {
      std::string Why = "parameter " + Name;
      Why.append(" takes ").append(Takes).append(", not \"").append(Value).append("\"");
      return Fail(std::move(Why));
    };
    if (Name != "device_id" && Name != "session_id" && Name != "card_id" &&
        Name != "message_type" && Name != "peer" && Name != "from" && Name != "to" &&
        Name != "text" && Name != "before" && Name != "limit")
      return Fail("unknown parameter \"" + Name + "\"");
    if (Value.empty()) continue;

    if (Name == "device_id" || Name == "message_type") {
      const auto Number = ParseDecimal<std::uint32_t>(Value);
      if (!Number) return Bad("a decimal number from 0 to 4294967295");
      (Name == "device_id" ? Filter.Device_Id : Filter.Message_Type) = *Number;
    } else if (Name == "card_id") {
      // Compared as text, so it must be written as the record writes it.
      const auto Number = ParseDecimal<std::uint64_t>(Value);
      if (!Number || std::to_string(*Number) != Value)
        return Bad("a decimal number without leading zeros");
      Filter.Card_Id = Value;
    } else if (Name == "from" || Name == "to") {
      if (!IsTimePrefix(Value)) return Bad("a UTC time YYYY-MM-DDTHH:MM[:SS[.mmm]] or its start");
      (Name == "from" ? Filter.From : Filter.To) = Value;
    } else if (Name == "before") {
      const auto Id = ParseDecimal<std::int64_t>(Value);
      if (!Id || *Id < 1) return Bad("a record Id from 1");
      Filter.Before_Id = *Id;
    } else if (Name == "limit") {
      const auto Limit = ParseDecimal<std::size_t>(Value);
      if (!Limit || *Limit < 1 || *Limit > records::Max_Page_Records)
        return Bad("a number from 1 to " + std::to_string(records::Max_Page_Records));
      Filter.Limit = *Limit;
    } else if (Name == "session_id") {
      Filter.Session_Id = Value;
    } else if (Name == "peer") {
      Filter.Peer_Address = Value;
    } else {
      if (CharacterCount(Value) > Max_Text_Filter_Characters)
        return Fail("parameter text takes at most " + std::to_string(Max_Text_Filter_Characters) +
                    " characters, not " + std::to_string(CharacterCount(Value)));
      Filter.Text = Value;
    }
  }
  return Filter;
}

}  // namespace portico::web
