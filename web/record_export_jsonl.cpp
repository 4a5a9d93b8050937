#include "web/record_export_jsonl.h"

#include "text/json_writer.h"
#include "web/page_json.h"

#include <optional>
#include <string>

namespace portico::web {
namespace {

class TJsonLinesWriter final : public IExportWriter {
 public:
  void Begin() override {}

  void Add(const records::TStoredRecord& Record) override {
    FText += RecordDetailJson(Record, std::nullopt, {});
    FText += '\n';
  }

  void End(std::string_view Stopped) override {
    if (Stopped.empty()) return;
    TJsonWriter Line(FText);
    Line.BeginObject().Key("truncated").Value(Stopped).EndObject();
    FText += '\n';
  }
};

}  // namespace

std::unique_ptr<IExportWriter> MakeJsonLinesWriter() {
  return std::make_unique<TJsonLinesWriter>();
}

}  // namespace portico::web
