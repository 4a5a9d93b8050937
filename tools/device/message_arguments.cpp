/*
 * Turns command-line text into form values and message fields; one table of names serves parsing,
 * printing and the list of choices.
 */
#include "tools/device/message_arguments.h"

#include <array>
#include <string>

namespace portico::tools {
namespace {

// The order must follow TDeviceForm, since an index here is cast to the enum and back:
// "form-block" at 3 is Form_Block.
constexpr std::array<std::string_view, 6> FormNames = {
    "query", "block", "form", "form-block", "multipart", "multipart-block"};

}  // namespace

std::optional<TDeviceForm> ParseDeviceForm(std::string_view Name) {
  for (std::size_t i = 0; i < FormNames.size(); ++i)
    if (FormNames[i] == Name) return static_cast<TDeviceForm>(i);
  return std::nullopt;
}

std::string_view DeviceFormName(TDeviceForm Form) {
  return FormNames[static_cast<std::size_t>(Form)];
}

std::string DeviceFormChoices() {
  std::string Choices;
  for (std::size_t i = 0; i < FormNames.size(); ++i) {
    if (i > 0) Choices += i + 1 == FormNames.size() ? " or " : ", ";
    Choices += FormNames[i];
  }
  return Choices;
}

TMessageField ParseMessageField(std::string_view Argument) {
  const std::size_t Eq = Argument.find('=');
  if (Eq == std::string_view::npos || Eq == 0)
    throw TMessageError("expected NAME=VALUE, got \"" + std::string(Argument) + "\"");
  // Only the first "=" splits, so "A=b=c" gives the name "A" and the value "b=c".
  return {FromUtf8(Argument.substr(0, Eq)), FromUtf8(Argument.substr(Eq + 1))};
}

}  // namespace portico::tools
