#include "tools/device/argument_warnings.h"

#include "tools/device/message_arguments.h"
#include "tools/device/near_field_name.h"

namespace portico::tools {
namespace {

std::string Quoted(const std::string& Text) {
  std::string Out;
  Out.reserve(Text.size() + 2);
  Out.append(1, '"').append(Text).append(1, '"');
  return Out;
}

}  // namespace

std::vector<std::string> OptionWarnings(const TDeviceOptions& Options) {
  std::vector<std::string> Warnings;
  // A password in the environment is there for every run, with --crypto or without.
  const bool Given_Here = Options.Password_Origin == TPasswordOrigin::poOption ||
                          Options.Password_Origin == TPasswordOrigin::poFile;
  if (Given_Here && !Options.Crypto)
    Warnings.push_back(Options.Password_Named + " has no effect without --crypto");
  if (Options.Crypto && Options.Password_Origin == TPasswordOrigin::poNone)
    Warnings.push_back("--crypto without --password enciphers with the empty password");
  // A replay's requests go as captured; a message's form decides what the cipher covers.
  if (Options.Crypto && Options.Replay_Files.empty()) {
    const std::optional<TDeviceForm> Form = ParseDeviceForm(Options.Form);
    if (Form == TDeviceForm::Query || Form == TDeviceForm::Form)
      Warnings.push_back("--crypto has no effect with --form " + Options.Form +
                         ": it carries no block, so the request goes plain (--form block, "
                         "form-block, multipart or multipart-block encipher)");
  }
  // Counted in UTF-16 units, as the window's field counts them.
  const std::size_t Length = FromUtf8(Options.Password).size();
  if (Length > WindowPasswordMaxLength)
    Warnings.push_back(Options.Password_Named + " is " + std::to_string(Length) +
                       " characters; the server's window takes at most " +
                       std::to_string(WindowPasswordMaxLength) +
                       " (the headless server takes it whole)");
  return Warnings;
}

std::vector<std::string> FieldNameWarnings(const std::vector<TMessageField>& Fields) {
  std::vector<std::string> Warnings;
  // Names are not merged: a doubtful name given twice is warned about twice.
  for (const TMessageField& Field : Fields)
    if (const std::optional<TextView> Near = NearFieldName(Field.Name))
      Warnings.push_back(Quoted(ToUtf8(Field.Name)) + " is not a field name; did you mean " +
                         Quoted(ToUtf8(*Near)) + "? (sent as given)");
  return Warnings;
}

}  // namespace portico::tools
