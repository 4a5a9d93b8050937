#include "http/request_conversion.h"

#include "http/charset.h"
#include "http/percent_coding.h"
#include "text/hex_text.h"
#include "text/text.h"

#include <algorithm>

namespace portico::http {
namespace {

namespace bhttp = boost::beast::http;

// A device's request carries a dozen parameters or two.
constexpr std::size_t Usual_Piece_Count = 32;

std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

void AppendPieces(TLineAppender& Params, std::string_view Joined, std::string_view Charset) {
  if (Joined.empty()) return;
  const bool Utf8 = IsUtf8Charset(Charset);
  // One look at the whole text mostly spares one at each piece.
  const bool All_Plain = Utf8 && IsPlainFormPiece(Joined);
  std::size_t Start = 0;
  while (true) {
    const std::size_t Amp = Joined.find('&', Start);
    const std::string_view Piece =
        Joined.substr(Start, Amp == std::string_view::npos ? std::string_view::npos : Amp - Start);
    if (All_Plain || (Utf8 && IsPlainFormPiece(Piece))) {
      WidenPlainFormPiece(Piece, Params.Next(Piece.size()));
    } else {
      const Text Decoded = DecodeCharset(PercentDecode(Piece), Charset);
      std::copy(Decoded.begin(), Decoded.end(), Params.Next(Decoded.size()));
    }
    if (Amp == std::string_view::npos) break;
    Start = Amp + 1;
  }
}

// The request line as RequestLine gives it, each byte the character of its code.
Text WideRequestLine(const TBeastRequest& Request) {
  const std::string_view Method(Request.method_string().data(), Request.method_string().size());
  const std::string_view Target(Request.target().data(), Request.target().size());
  const unsigned Version = Request.version();
  const std::string Major = std::to_string(Version / 10);
  const char Minor = static_cast<char>('0' + Version % 10);
  Text Line(Method.size() + 1 + Target.size() + 6 + Major.size() + 2, u'\0');
  char16_t* Out = Line.data();
  WidenLatin1(Method, Out);
  Out += Method.size();
  *Out++ = u' ';
  WidenLatin1(Target, Out);
  Out += Target.size();
  for (const char C : std::string_view(" HTTP/")) *Out++ = static_cast<char16_t>(C);
  WidenLatin1(Major, Out);
  Out += Major.size();
  *Out++ = u'.';
  *Out = static_cast<char16_t>(Minor);
  return Line;
}

}  // namespace

std::string RequestLine(const TBeastRequest& Request) {
  // Beast keeps the version as major * 10 + minor, so 11 is written as "1.1".
  const unsigned Version = Request.version();
  std::string Line;
  Line.append(Request.method_string().data(), Request.method_string().size());
  Line.append(" ").append(Request.target().data(), Request.target().size());
  Line.append(" HTTP/")
      .append(std::to_string(Version / 10))
      .append(".")
      .append(std::to_string(Version % 10));
  return Line;
}

std::string MediaType(std::string_view Content_Type) {
  return AsciiLowerCase(TrimBlanks(Content_Type.substr(0, Content_Type.find(';'))));
}

// Looks at the parameter after each ";" and returns the first one named charset: text/plain;
// Charset="UTF-8" gives UTF-8, without the quotes and with its letter case kept. When there is
// none the result is empty, which DecodeCharset takes as UTF-8.
std::string CharsetParameter(std::string_view Content_Type) {
  std::size_t Semi = Content_Type.find(';');
  while (Semi != std::string_view::npos) {
    const std::size_t Next = Content_Type.find(';', Semi + 1);
    const std::string_view Param = TrimBlanks(Content_Type.substr(
        Semi + 1, Next == std::string_view::npos ? std::string_view::npos : Next - Semi - 1));
    const std::size_t Eq = Param.find('=');
    if (Eq != std::string_view::npos &&
        AsciiLowerCase(TrimBlanks(Param.substr(0, Eq))) == "charset") {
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
  Result.RawHTTPCommand = WideRequestLine(Request);

  const auto Content_Type = Request.find(bhttp::field::content_type);
  std::string_view Type_Value;
  if (Content_Type != Request.end())
    Type_Value = std::string_view(Content_Type->value().data(), Content_Type->value().size());
  const std::string Charset = CharsetParameter(Type_Value);
  const std::string& Body = Request.body();
  Result.Method_Length = Request.method_string().size();
  Result.Path_Length = std::min(Target.find('?'), Target.size());
  if (!Type_Value.empty()) Result.Content_Type = std::string(Type_Value);
  Result.Body_Bytes = Body.size();

  const bool Is_Form = MediaType(Type_Value) == "application/x-www-form-urlencoded";
  const std::size_t Question = Target.find('?');
  const std::string_view Query =
      Question == std::string_view::npos ? std::string_view{} : Target.substr(Question + 1);
  const std::string_view Form = Is_Form ? std::string_view(Body) : std::string_view{};
  // Room for every piece at once, so that the store is not regrown on the way: a piece
  // decodes to no more 16-bit units than it has bytes in UTF-8 or a single-byte charset.
  // Counting the separators would cost a pass over the bytes; the room for the bytes
  // counts them as characters, and the line ends are sized for a usual request's pieces
  // (more only regrow them).
  const std::size_t Joined_Bytes = Form.size() + Query.size();
  Result.Params.Reserve(std::min<std::size_t>(Joined_Bytes / 2 + 2, Usual_Piece_Count), 0);
  {
    TLineAppender Pieces(Result.Params, Joined_Bytes);
    if (Is_Form) AppendPieces(Pieces, Form, Charset);
    AppendPieces(Pieces, Query, Charset);
  }
  return !Is_Form && !Body.empty();
}

}  // namespace

TDeviceRequest ConvertRequest(const TBeastRequest& Request) {
  TDeviceRequest Result;
  if (ConvertAllButBody(Request, Result)) Result.PostStream = Request.body();
  return Result;
}

TDeviceRequest ConvertRequest(TBeastRequest&& Request) {
  TDeviceRequest Result;
  // The move has to come after the conversion, which reads the body's size and a form's pieces
  // from the same string. The caller must not count on the message's body afterwards.
  if (ConvertAllButBody(Request, Result)) Result.PostStream = std::move(Request.body());
  return Result;
}

}  // namespace portico::http
