// Fuzz target: the plain road from a request's bytes to its decoded parameters against
// the general one.
//
// Input: one byte of mode, then a query string (or url-encoded form) of any bytes.
//   bits 0-1: the request's charset: none, "utf-8", "ISO-8859-9", "UTF-8" in capitals;
//   bit 2:    the bytes are a url-encoded form body rather than the target's query;
//   bit 3:    the bytes are read as 16-bit characters too, for the name classification.
// Properties: the request's parameter lines are, piece for piece, the general decoding
// (percent-decoded, then read in the charset), whether the piece took the plain road or
// not; a name is reserved exactly when it equals a reserved name under TLowerCaser; the
// record and the user parameters that LoadParams gives are those of the first line of
// each name, as a plain walk over the lines finds them.
#include "fuzz/fuzz_check.h"
#include "fuzz/record_text.h"
#include "http/charset.h"
#include "http/percent_coding.h"
#include "http/request_conversion.h"
#include "protocol/portico.h"
#include "protocol/vocabulary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace portico;
using portico::fuzz::FuzzCheck;

constexpr std::array<std::string_view, 4> Charsets = {"", "utf-8", "ISO-8859-9", "UTF-8"};

// The position in ReservedParamNames of the name Name equals under TLowerCaser, or -1.
int ReferenceReservedIndex(TextView Name) {
  for (std::size_t i = 0; i < ReservedParamNames.size(); ++i)
    if (SameTextIgnoringCase(ReservedParamNames[i], Name)) return static_cast<int>(i);
  return -1;
}

void CheckNames(TextView Name) {
  const int Reference = ReferenceReservedIndex(Name);
  FuzzCheck(ReservedNameIndex(Name) == Reference, "the name hash agrees with the plain lookup");
  FuzzCheck(LongNameIndex(Name) == (Reference > 0 ? Reference - 1 : -1),
            "a long name is a reserved name other than b");
}

struct TReference {
  fuzz::TRecordText Record;
  TLineStore User_Lines;
};

// The record and the user parameters as a walk over the lines gives them: the first
// line of each name counts, in the vocabulary's order of fields.
TReference ReferenceRecord(const TLineStore& Lines) {
  THttpParams P;
  std::array<TextView, ParamFieldCount> Values{};
  std::array<bool, ParamFieldCount> Found{};
  for (const TextView Line : Lines) {
    const std::size_t Eq = Line.find(u'=');
    if (Eq == TextView::npos) continue;
    const TextView Name = Line.substr(0, Eq);
    const int Reserved = ReferenceReservedIndex(Name);
    if (Reserved < 0) {
      if (!TrimControl(Name).empty()) P.User_Params.AddPairIfNewName(Name, Line.substr(Eq + 1));
      continue;
    }
    if (Reserved == 0) continue;
    const auto Field = static_cast<std::size_t>(Reserved - 1);
    if (Found[Field]) continue;
    Found[Field] = true;
    Values[Field] = Line.substr(Eq + 1);
  }
  for (std::size_t i = 0; i < ParamFieldCount; ++i) {
    AssignParamField(P, ParamNames[i].Field, Values[i]);
    if (Found[i]) P.Carried.Set(ParamNames[i].Field);
  }
  TLineStore User_Lines = P.User_Params.Store();
  return {fuzz::RecordText(std::move(P)), std::move(User_Lines)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const std::uint8_t Mode = Data[0];
  const std::string Bytes_In(reinterpret_cast<const char*>(Data + 1), Size - 1);
  const std::string_view Charset = Charsets[Mode & 3];
  const bool As_Form = (Mode & 4) != 0;

  http::TBeastRequest Request;
  namespace bhttp = boost::beast::http;
  Request.method(As_Form ? bhttp::verb::post : bhttp::verb::get);
  Request.version(11);
  if (As_Form) {
    Request.target("/portico");
    Request.body() = Bytes_In;
  } else {
    Request.target("/portico?" + Bytes_In);
  }
  std::string Content_Type = As_Form ? "application/x-www-form-urlencoded" : "text/plain";
  if (!Charset.empty()) Content_Type.append("; charset=").append(Charset);
  Request.set(bhttp::field::content_type, Content_Type);
  const http::TDeviceRequest Converted = http::ConvertRequest(Request);

  // The general road, piece by piece.
  TLineStore Expected;
  if (!Bytes_In.empty()) {
    const std::string_view All(Bytes_In);
    std::size_t Start = 0;
    while (true) {
      const std::size_t Amp = All.find('&', Start);
      const std::string_view Piece =
          All.substr(Start, Amp == std::string_view::npos ? std::string_view::npos : Amp - Start);
      const Text General = http::DecodeCharset(http::PercentDecode(Piece), Charset);
      Expected.Add(General);
      if (http::IsPlainFormPiece(Piece)) {
        Text Plain(Piece.size(), u'\0');
        http::WidenPlainFormPiece(Piece, Plain.data());
        FuzzCheck(Plain == http::DecodeCharset(http::PercentDecode(Piece), ""),
                  "a plain piece widens to its decoding in UTF-8");
      }
      if (Amp == std::string_view::npos) break;
      Start = Amp + 1;
    }
  }
  FuzzCheck(Converted.Params == Expected, "the converted pieces are their general decodings");

  for (const TextView Line : Converted.Params) CheckNames(TNameValueList::NameOf(Line));
  if ((Mode & 8) != 0) {
    const Text Wide = fuzz::BytesAsWideText(Data + 1, Size - 1);
    std::size_t Start = 0;
    while (Start <= Wide.size()) {
      const std::size_t Amp = Wide.find(u'&', Start);
      CheckNames(TextView(Wide).substr(Start, Amp == Text::npos ? Text::npos : Amp - Start));
      if (Amp == Text::npos) break;
      Start = Amp + 1;
    }
  }

  // A block ("b") is decoded from its own items; the walk above is for the lines alone.
  const TNameValueList Lines(Converted.Params);
  if (Lines.IndexOfName(u"b") < 0) {
    TPortico Portico(u"fuzz-password", false);
    Portico.LoadParams(u"GET /portico HTTP/1.1", Lines, std::nullopt);
    const TReference Reference = ReferenceRecord(Converted.Params);
    FuzzCheck(Portico.Params.User_Params.Store() == Reference.User_Lines,
              "the user parameters are the first line of each unreserved name");
    if (Lines.IndexOfName(u"Session_Id") >= 0)
      FuzzCheck(fuzz::RecordText(std::move(Portico.Params)).Lines == Reference.Record.Lines,
                "the record is that of the first line of each name");
  }
  return 0;
}
