#include "http/request_conversion.h"

#include <cctype>

#include "http/charset.h"

namespace portico::http {
namespace {

namespace bhttp = boost::beast::http;

std::u16string BytesAsText(std::string_view Bytes) {
  std::u16string Out(Bytes.size(), u'\0');
  for (std::size_t i = 0; i < Bytes.size(); ++i) Out[i] = static_cast<unsigned char>(Bytes[i]);
  return Out;
}

std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

std::string Lower(std::string_view S) {
  std::string Out(S);
  for (char& C : Out) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Out;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

void AppendPieces(std::vector<std::u16string>& Params, std::string_view Joined,
                  std::string_view Charset) {
  if (Joined.empty()) return;
  std::size_t Start = 0;
  while (true) {
    const std::size_t Amp = Joined.find('&', Start);
    const std::string_view Piece =
        Joined.substr(Start, Amp == std::string_view::npos ? std::string_view::npos : Amp - Start);
    Params.push_back(DecodeCharset(PercentDecode(Piece), Charset));
    if (Amp == std::string_view::npos) break;
    Start = Amp + 1;
  }
}

}  // namespace

std::string PercentDecode(std::string_view Piece) {
  std::string Out;
  Out.reserve(Piece.size());
  for (std::size_t i = 0; i < Piece.size(); ++i) {
    const char C = Piece[i];
    if (C == '+') {
      Out += ' ';
    } else if (C == '%' && i + 2 < Piece.size() && HexValue(Piece[i + 1]) >= 0 &&
               HexValue(Piece[i + 2]) >= 0) {
      Out += static_cast<char>(HexValue(Piece[i + 1]) * 16 + HexValue(Piece[i + 2]));
      i += 2;
    } else {
      Out += C;
    }
  }
  return Out;
}

std::string MediaType(std::string_view Content_Type) {
  return Lower(TrimBlanks(Content_Type.substr(0, Content_Type.find(';'))));
}

std::string CharsetParameter(std::string_view Content_Type) {
  std::size_t Semi = Content_Type.find(';');
  while (Semi != std::string_view::npos) {
    const std::size_t Next = Content_Type.find(';', Semi + 1);
    const std::string_view Param = TrimBlanks(Content_Type.substr(
        Semi + 1, Next == std::string_view::npos ? std::string_view::npos : Next - Semi - 1));
    const std::size_t Eq = Param.find('=');
    if (Eq != std::string_view::npos && Lower(TrimBlanks(Param.substr(0, Eq))) == "charset") {
      std::string_view Value = TrimBlanks(Param.substr(Eq + 1));
      if (Value.size() >= 2 && Value.front() == '"' && Value.back() == '"')
        Value = Value.substr(1, Value.size() - 2);
      return std::string(Value);
    }
    Semi = Next;
  }
  return {};
}

namespace {

// Fills everything but the body stream; gives whether the body is to be the stream.
bool ConvertAllButBody(const TBeastRequest& Request, TDeviceRequest& Result) {
  const std::string_view Target(Request.target().data(), Request.target().size());
  const unsigned Version = Request.version();
  std::string Line;
  Line.append(Request.method_string().data(), Request.method_string().size());
  Line.append(" ").append(Target);
  Line.append(" HTTP/").append(std::to_string(Version / 10)).append(".").append(std::to_string(Version % 10));
  Result.RawHTTPCommand = BytesAsText(Line);

  const auto Content_Type = Request.find(bhttp::field::content_type);
  std::string_view Type_Value;
  if (Content_Type != Request.end())
    Type_Value = std::string_view(Content_Type->value().data(), Content_Type->value().size());
  const std::string Charset = CharsetParameter(Type_Value);
  const std::string& Body = Request.body();

  bool Body_Is_Stream = false;
  if (MediaType(Type_Value) == "application/x-www-form-urlencoded") {
    AppendPieces(Result.Params, Body, Charset);
  } else {
    Body_Is_Stream = !Body.empty();
  }
  const std::size_t Question = Target.find('?');
  if (Question != std::string_view::npos)
    AppendPieces(Result.Params, Target.substr(Question + 1), Charset);
  return Body_Is_Stream;
}

}  // namespace

TDeviceRequest ConvertRequest(const TBeastRequest& Request) {
  TDeviceRequest Result;
  if (ConvertAllButBody(Request, Result)) Result.PostStream = Request.body();
  return Result;
}

TDeviceRequest ConvertRequest(TBeastRequest&& Request) {
  TDeviceRequest Result;
  if (ConvertAllButBody(Request, Result)) Result.PostStream = std::move(Request.body());
  return Result;
}

}  // namespace portico::http
