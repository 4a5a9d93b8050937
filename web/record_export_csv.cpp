#include "web/record_export_csv.h"

#include <optional>
#include <type_traits>

namespace portico::web {
namespace {

constexpr std::string_view Row_End = "\r\n";
constexpr std::string_view Byte_Order_Mark = "\xEF\xBB\xBF";

void AppendCell(std::string& Out, const std::string& Value) { AppendCsvText(Out, Value); }
void AppendCell(std::string& Out, bool Value) { Out += Value ? '1' : '0'; }
template <typename T>
requires std::is_integral_v<T>
void AppendCell(std::string& Out, T Value) { Out += std::to_string(Value); }
template <typename T>
void AppendCell(std::string& Out, const std::optional<T>& Value) {
  if (Value) AppendCell(Out, *Value);
}

class TCsvWriter final : public IExportWriter {
 public:
  void Begin() override {
    FText += Byte_Order_Mark;
    bool First = true;
    records::ForEachRecordField([&](const auto& Field) {
      if (!First) FText += ',';
      First = false;
      AppendCsvText(FText, Field.Name);
    });
    FText += Row_End;
  }

  void Add(const records::TStoredRecord& Record) override {
    bool First = true;
    records::ForEachRecordField([&](const auto& Field) {
      if (!First) FText += ',';
      First = false;
      AppendCell(FText, Record.*Field.Member);
    });
    FText += Row_End;
  }

  void End(std::string_view Stopped) override {
    if (Stopped.empty()) return;
    AppendCsvText(FText, "# truncated: " + std::string(Stopped));
    FText += Row_End;
  }
};

}  // namespace

void AppendCsvText(std::string& Out, std::string_view Text) {
  const bool Formula = !Text.empty() && (Text[0] == '=' || Text[0] == '+' || Text[0] == '-' ||
                                         Text[0] == '@' || Text[0] == '\t' || Text[0] == '\r');
  const bool Quoted = Text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (Quoted) Out += '"';
  if (Formula) Out += '\'';
  for (const char C : Text) {
    if (C == '"') Out += '"';
    Out += C;
  }
  if (Quoted) Out += '"';
}

std::unique_ptr<IExportWriter> MakeCsvWriter() { return std::make_unique<TCsvWriter>(); }

}  // namespace portico::web
