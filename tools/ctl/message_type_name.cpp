#include "tools/ctl/message_type_name.h"

#include "app/core/request_summary.h"
#include "text/decimal_text.h"
#include "text/text.h"

namespace portico::tools::ctl {
namespace {

// THttpMessageType is one byte: every name the protocol has lies below this.
constexpr unsigned Message_Type_Values = 256;

std::string_view NameOf(unsigned Value) {
  return app::MessageTypeName(static_cast<THttpMessageType>(Value));
}

}  // namespace

std::optional<std::uint32_t> MessageTypeFromName(std::string_view Name) {
  if (const auto Number = ParseDecimal<std::uint32_t>(Name))
    return *Number < Message_Type_Values ? Number : std::nullopt;
  std::string Folded = AsciiLowerCase(Name);
  // The enumeration's prefix, but only before a name: "hmt" alone names nothing.
  if (Folded.starts_with("hmt") && Folded.size() > 3) Folded.erase(0, 3);
  for (unsigned Value = 0; Value < Message_Type_Values; ++Value) {
    const std::string_view Known = NameOf(Value);
    if (!Known.empty() && AsciiLowerCase(Known) == Folded) return Value;
  }
  return std::nullopt;
}

std::string MessageTypeNames() {
  std::string Names;
  for (unsigned Value = 0; Value < Message_Type_Values; ++Value) {
    const std::string_view Known = NameOf(Value);
    if (Known.empty()) continue;
    if (!Names.empty()) Names += ", ";
    Names += Known;
  }
  return Names;
}

std::string MessageTypeText(std::uint32_t Number) {
  if (Number < Message_Type_Values)
    if (const std::string_view Known = NameOf(Number); !Known.empty()) return std::string(Known);
  return std::to_string(Number);
}

}  // namespace portico::tools::ctl
