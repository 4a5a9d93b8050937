#include "web/page_json.h"

#include "text/shown_text.h"
#include "text/utf8.h"

#include <nlohmann/json.hpp>

#include <string>
#include <type_traits>
#include <utility>

namespace portico::web {

using records::TStoredRecord;
using TJson = nlohmann::ordered_json;

namespace {

std::string Dump(const TJson& Value) {
  return EscapeInvisibleInJson(Value.dump(-1, ' ', false, TJson::error_handler_t::replace));
}

// Reads a record's user parameters ([[name, value], ...]) into "name=value, ..." and stops
// once the row has enough: a request with megabytes of them costs the row no more.
class TParamsSummary : public nlohmann::json_sax<TJson> {
 public:
  std::string Text;
  bool Cut = false;

  bool string(string_t& Value) override {
    if (FDepth != 2) return true;
    if (FIndex == 0 && !Text.empty()) Text += ", ";
    if (FIndex == 1) Text += '=';
    if (FIndex < 2) Text += Value;
    ++FIndex;
    if (Text.size() <= Row_Text_Bytes) return true;
    Cut = true;
    return false;
  }
  bool start_array(std::size_t) override {
    ++FDepth;
    FIndex = 0;
    return true;
  }
  bool end_array() override {
    --FDepth;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int FDepth = 0;
  int FIndex = 0;  // of the string within its [name, value] pair
};

// Text as a row shows it: whole, or cut with an ellipsis.
std::string RowText(std::string Text, bool Cut = false) {
  if (!Cut && Text.size() <= Row_Text_Bytes) return Text;
  Text.resize(CutUtf8(Text, Row_Text_Bytes).size());
  return Text + "\u2026";
}

std::string ParamsSummary(const std::string& User_Params) {
  TParamsSummary Summary;
  TJson::sax_parse(User_Params, &Summary);
  return RowText(std::move(Summary.Text), Summary.Cut);
}

// A field's value as JSON; no value is null.
template <typename T>
TJson FieldJson(const T& Value) {
  return Value;
}
template <typename T>
TJson FieldJson(const std::optional<T>& Value) {
  return Value ? TJson(*Value) : TJson();
}

// What the tail and the table show of a record and what tells how to show it, texts cut:
// a row goes to every viewer in each event, so it carries nothing more.
TJson Row(const records::TRecordRow& Record) {
  TJson Row = TJson::object();
  records::ForEachRowField([&](const auto& Field) {
    const auto& Value = Record.*Field.Member;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(Value)>, std::string>) {
      if (Field.Row == records::TRowShown::Cut) Row[std::string(Field.Name)] = RowText(Value);
      if (Field.Row == records::TRowShown::Params_Summary) Row["Params"] = ParamsSummary(Value);
    }
    if (Field.Row == records::TRowShown::Whole) Row[std::string(Field.Name)] = FieldJson(Value);
  });
  return Row;
}

TJson Counters(const records::TRecordCounters& Counters) {
  return TJson{{"answered", Counters.Answered},
               {"rejected", Counters.Rejected},
               {"lost", Counters.Lost},
               {"undeciphered", Counters.Undeciphered},
               {"not_stored", Counters.Not_Stored}};
}

// A JSON text the server wrote itself, parsed so the page gets it as a value; its text
// when it is not JSON after all.
TJson Embedded(const std::string& Text) {
  if (Text.empty()) return nullptr;
  TJson Parsed = TJson::parse(Text, nullptr, false);
  if (Parsed.is_discarded()) return Text;
  return Parsed;
}

// Bytes as text: as they stand when they are UTF-8, else each byte as the character of
// that code, so that none is lost to a replacement character.
std::string BytesAsText(const std::string& Bytes, bool& As_Latin1) {
  As_Latin1 = !IsUtf8(Bytes);
  return As_Latin1 ? Latin1ToUtf8(Bytes) : Bytes;
}

}  // namespace

std::string RecordPageJson(const records::TRecordPage& Page) {
  TJson Rows = TJson::array();
  for (const records::TRecordRow& Record : Page.Records) Rows.push_back(Row(Record));
  return Dump(TJson{{"records", std::move(Rows)}, {"more", Page.More}});
}

std::string LiveRecordsJson(const std::vector<std::shared_ptr<const TStoredRecord>>& Records,
                            std::size_t Skipped, const records::TRecordCounters& Counters) {
  TJson Rows = TJson::array();
  for (const auto& Record : Records) Rows.push_back(Row(*Record));
  return Dump(TJson{
      {"records", std::move(Rows)}, {"skipped", Skipped}, {"counters", web::Counters(Counters)}});
}

std::string RecordDetailJson(const TStoredRecord& Record,
                             const std::optional<TCapturedText>& Raw_Request,
                             std::string_view Raw_Request_Error) {
  TJson Detail = TJson::object();
  records::ForEachRecordField([&](const auto& Field) {
    const auto& Value = Record.*Field.Member;
    TJson& Shown = Detail[std::string(Field.Name)];
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(Value)>, std::string>) {
      if (Field.Detail == records::TDetailShown::Json) {
        Shown = Embedded(Value);
        return;
      }
    }
    Shown = FieldJson(Value);
  });
  Detail["Captured"] = Record.Capture_Offset.has_value();
  if (Raw_Request) {
    bool As_Latin1 = false;
    TJson Raw = TJson::object();
    Raw["Text"] = BytesAsText(Raw_Request->Bytes, As_Latin1);
    Raw["Bytes_As"] = As_Latin1 ? "latin-1" : "utf-8";
    Raw["Shown_Bytes"] = Raw_Request->Bytes.size();
    Raw["Total_Bytes"] = Raw_Request->Total_Bytes ? TJson(*Raw_Request->Total_Bytes) : TJson();
    Raw["Cut"] = Raw_Request->Cut;
    Detail["Raw_Request"] = std::move(Raw);
  } else if (!Raw_Request_Error.empty()) {
    Detail["Raw_Request_Error"] = std::string(Raw_Request_Error);
  }
  return Dump(Detail);
}

std::string WaitedRecordJson(const records::TRecordRow& Record) {
  return Dump(TJson{{"record", Row(Record)}});
}

std::string CountersJson(const records::TRecordCounters& Counters) {
  return Dump(web::Counters(Counters));
}

std::string ErrorJson(std::string_view Message) {
  return Dump(TJson{{"error", std::string(Message)}});
}

}  // namespace portico::web
