/*
 * Checks how a Beast request becomes the application's TDeviceRequest, and the percent coding
 * beneath it. The request line is passed on undecoded, while query and form fields are split,
 * decoded by charset and put in one list, form fields first. A body that is not a form is handed
 * over as raw bytes. The later tests aim at the places where a fast path for plain pieces could
 * differ from the decoding one: block and word edges, and byte values next to those that need
 * decoding.
 */
#include "http/percent_coding.h"
#include "http/request_conversion.h"

#include <boost/beast/http/verb.hpp>
#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

namespace portico::http {
namespace {

namespace bhttp = boost::beast::http;

// Version is Beast's number, 11 for HTTP/1.1 and 10 for HTTP/1.0. prepare_payload comes last
// because it derives the length header from the body already set.
TBeastRequest MakeRequest(bhttp::verb Method, const std::string& Target,
                          const std::string& Content_Type = "", const std::string& Body = "",
                          unsigned Version = 11) {
  TBeastRequest R{Method, Target, Version};
  if (!Content_Type.empty()) R.set(bhttp::field::content_type, Content_Type);
  R.body() = Body;
  R.prepare_payload();
  return R;
}

// Pieces are split at "&" before they are decoded, so in b%3Dx%26y=1 the escaped "&" stays inside
// one parameter, "b=x&y=1". A form body ends up in Params and leaves PostStream without a value;
// so does an empty body of another type.
TEST(RequestConversion, BuildsRequestLineParametersAndBody) {
  struct Case {
    const char* name;
    TBeastRequest request;
    std::u16string line;
    std::vector<std::u16string> params;
    std::optional<std::string> body;
  } cases[] = {
      {"query pieces decoded in order, empty pieces kept",
       MakeRequest(bhttp::verb::get, "/p?Session_Id=S+1&&Card_Id=%2442&x"),
       u"GET /p?Session_Id=S+1&&Card_Id=%2442&x HTTP/1.1",
       {u"Session_Id=S 1", u"", u"Card_Id=$42", u"x"},
       std::nullopt},
      {"no query gives no parameters",
       MakeRequest(bhttp::verb::get, "/", "", "", 10),
       u"GET / HTTP/1.0",
       {},
       std::nullopt},
      {"form fields come before query fields",
       MakeRequest(bhttp::verb::post, "/?door=1", "application/x-www-form-urlencoded",
                   "Session_Id=A&Message_Type=2"),
       u"POST /?door=1 HTTP/1.1",
       {u"Session_Id=A", u"Message_Type=2", u"door=1"},
       std::nullopt},
      {"form media type matched in any letter case, with parameters",
       MakeRequest(bhttp::verb::post, "/", "Application/X-WWW-Form-Urlencoded ; charset=utf-8",
                   "a=%C3%A7"),
       u"POST / HTTP/1.1",
       {u"a=\u00e7"},
       std::nullopt},
      {"form body in the charset that Content-Type names",
       MakeRequest(bhttp::verb::post, "/",
                   "application/x-www-form-urlencoded; charset=windows-1254", "a=%FE%DD"),
       u"POST / HTTP/1.1",
       {u"a=\u015f\u0130"},
       std::nullopt},
      {"an escaped = separates like any other",
       MakeRequest(bhttp::verb::get, "/?b%3Dx%26y=1"),
       u"GET /?b%3Dx%26y=1 HTTP/1.1",
       {u"b=x&y=1"},
       std::nullopt},
      {"multipart body is handed over as it is",
       MakeRequest(bhttp::verb::post, "/?door=2", "multipart/form-data; boundary=XY",
                   "--XY\r\nbody"),
       u"POST /?door=2 HTTP/1.1",
       {u"door=2"},
       std::string("--XY\r\nbody")},
      {"an empty body gives no body stream",
       MakeRequest(bhttp::verb::post, "/", "multipart/form-data; boundary=XY", ""),
       u"POST / HTTP/1.1",
       {},
       std::nullopt},
      {"invalid UTF-8 becomes the replacement character",
       MakeRequest(bhttp::verb::get, "/?n=%FFa"),
       u"GET /?n=%FFa HTTP/1.1",
       {u"n=\ufffda"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // c is const, so this call can't take the body out of it; only the copy made below is moved
    // from.
    const TDeviceRequest Converted = ConvertRequest(c.request);
    EXPECT_EQ(Converted.RawHTTPCommand, c.line);
    EXPECT_EQ(Converted.Params.Lines(), c.params);
    EXPECT_EQ(Converted.PostStream, c.body);
    // Moving the request gives the same.
    TBeastRequest Moved_From = c.request;
    const TDeviceRequest Moved = ConvertRequest(std::move(Moved_From));
    EXPECT_EQ(Moved.RawHTTPCommand, c.line);
    EXPECT_EQ(Moved.Params.Lines(), c.params);
    EXPECT_EQ(Moved.PostStream, c.body);
  }
}

// The body is far too long to be stored inside the string object, so a move keeps its heap address
// and a copy would show another. The size is 100006: six bytes for "--XY" and its line end, then
// 100000 of x.
TEST(RequestConversion, MovingTheRequestHandsOverItsBodyWithoutCopying) {
  TBeastRequest Request = MakeRequest(bhttp::verb::post, "/", "multipart/form-data; boundary=XY",
                                      "--XY\r\n" + std::string(100000, 'x'));
  const char* const Body_Bytes = Request.body().data();
  const TDeviceRequest Converted = ConvertRequest(std::move(Request));
  ASSERT_TRUE(Converted.PostStream.has_value());
  EXPECT_EQ(Converted.PostStream->data(), Body_Bytes);
  EXPECT_EQ(Converted.PostStream->size(), 100006u);
}

TEST(PercentCoding, EncodingEscapesEveryByteButAsciiLettersDigitsAndFourMarks) {
  std::string All;
  for (int B = 0; B < 256; ++B) All += static_cast<char>(B);
  // Under any locale: a Latin-1 one would call 0xE7 (ç) a letter.
  for (const char* Locale : {"C", "tr_TR.UTF-8", "de_DE.ISO-8859-1", "en_US.ISO-8859-1"}) {
    // A locale that the host lacks is skipped; "C" always exists, so the checks run at least once.
    if (std::setlocale(LC_ALL, Locale) == nullptr) continue;
    SCOPED_TRACE(Locale);
    const std::string Encoded = PercentEncode(All);
    for (const char C : Encoded) {
      const auto U = static_cast<unsigned char>(C);
      EXPECT_TRUE(U < 128 && U > 32) << "raw byte " << int(U);
    }
    EXPECT_NE(Encoded.find("%E7"), std::string::npos);
    // All holds the bytes in ascending order, so "-", ".", "/" and the digits are neighbours, and
    // only the slash among them is escaped.
    EXPECT_NE(Encoded.find("-.%2F0123456789"), std::string::npos);
    EXPECT_EQ(PercentDecode(Encoded), All) << "the bytes come back";
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

// An escape needs two hex digits, in either letter case; otherwise its characters stay as they
// are. Only a bare plus becomes a blank, not one that comes from %2B. The expected bytes are given
// with their length because they include a NUL.
TEST(RequestConversion, PercentDecodingKeepsMalformedEscapes) {
  struct Case {
    const char* name;
    const char* in;
    std::string out;
  } cases[] = {
      {"plus is a blank", "a+b", "a b"},
      {"escape gives its byte", "%41%00%ff", std::string("A\0\xff", 3)},
      {"escape cut at the end stays", "x%4", "x%4"},
      {"escape with a non-hex digit stays", "%G1", "%G1"},
      {"escaped plus stays a plus", "%2B", "+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PercentDecode(c.in), c.out);
  }
}

// Pieces of every kind, around the sixteen-byte blocks in which plain ones are looked at
// and widened: the query as a whole and each piece on its own take the plain road only
// when they are ASCII without "%", and give the same lines either way.
TEST(RequestConversion, PlainAndEscapedPiecesDecodeAlikeInEveryCharset) {
  // Fills one block exactly. In the first case "Session_Id=" has 11 characters, so with four
  // letters the plus is the sixteenth byte, the last of its block.
  const std::string Sixteen = "abcdefghijklmnop";
  struct Case {
    const char* name;
    std::string query;
    std::string charset;
    std::vector<std::u16string> params;
  } cases[] = {
      {"plain, plus a blank at a block's end",
       "Session_Id=" + Sixteen.substr(0, 4) + "+&Log_Time=2026-12-14+10:11:12:345",
       "",
       {u"Session_Id=abcd ", u"Log_Time=2026-12-14 10:11:12:345"}},
      {"a 16-byte piece, then 24 bytes, then 8",
       Sixteen + "&" + Sixteen + "q+rstuvw&x+yz01234",
       "",
       {u"abcdefghijklmnop", u"abcdefghijklmnopq rstuvw", u"x yz01234"}},
      {"escape in the second block of a piece", Sixteen + "%41+", "utf-8", {u"abcdefghijklmnopA "}},
      {"one escaped piece among plain ones", "a=1&b=%C4%B0&c=2", "", {u"a=1", u"b=\u0130", u"c=2"}},
      {"malformed escapes stay", "x=%4&y=%G1&z=%", "", {u"x=%4", u"y=%G1", u"z=%"}},
      {"bare UTF-8 bytes", "caf\xC3\xA9=1", "", {u"caf\u00E9=1"}},
      {"invalid UTF-8 byte", "n=\xFF+", "UTF-8", {u"n=\uFFFD "}},
      {"ISO-8859-9 reads its own letters",
       "ad=%DD%FE\xF0",
       "ISO-8859-9",
       {u"ad=\u0130\u015F\u011F"}},
      {"ISO-8859-9 plain ASCII with a plus",
       "Card_Id=42+&door=front",
       "iso-8859-9",
       {u"Card_Id=42 ", u"door=front"}},
      {"NUL and control bytes are plain",
       std::string("a=\0\x01\x7F", 5),
       "",
       {std::u16string(u"a=\0\x01\x7F", 5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string Type = c.charset.empty() ? "" : "text/plain; charset=" + c.charset;
    const TDeviceRequest Got = ConvertRequest(MakeRequest(bhttp::verb::get, "/p?" + c.query, Type));
    EXPECT_EQ(Got.Params.Lines(), c.params);
    // The same pieces again as a form body. The target has no query here, so Params can hold only
    // what the body gave.
    const TDeviceRequest Form = ConvertRequest(MakeRequest(
        bhttp::verb::post, "/p",
        "application/x-www-form-urlencoded" + (c.charset.empty() ? "" : "; charset=" + c.charset),
        c.query));
    EXPECT_EQ(Form.Params.Lines(), c.params);
  }
}

// The plainness test looks at eight bytes at a time: a byte that fails must be found at
// any position of a word and of the tail, and its neighbours in value must not fail.
TEST(PercentCoding, APieceIsPlainUnlessABytePercentOrNotAscii) {
  struct {
    char byte;
    bool plain;
  } bytes[] = {{'%', false}, {'\x80', false}, {'\xA5', false}, {'\xFF', false}, {'$', true},
               {'&', true},  {'+', true},     {'\x7F', true},  {'\0', true}};
  for (const auto& b : bytes) {
    for (std::size_t Size = 1; Size <= 19; ++Size) {
      for (std::size_t At = 0; At < Size; ++At) {
        std::string Piece(Size, 'a');
        Piece[At] = b.byte;
        SCOPED_TRACE(testing::Message() << "byte " << int(static_cast<unsigned char>(b.byte))
                                        << " at " << At << " of " << Size);
        EXPECT_EQ(IsPlainFormPiece(Piece), b.plain);
      }
    }
  }
  // Checked apart, since a piece of size 0 has no position for the loop to fill.
  EXPECT_TRUE(IsPlainFormPiece(""));
}

TEST(RequestConversion, AHugePlainValueArrivesWhole) {
  const std::string Value(100000, 'v');
  const TDeviceRequest Got =
      ConvertRequest(MakeRequest(bhttp::verb::get, "/p?door=" + Value + "+&x"));
  // Stops the test before the indexing below if a piece is absent.
  ASSERT_EQ(Got.Params.Count(), 2U);
  EXPECT_EQ(Got.Params[0], u"door=" + std::u16string(Value.begin(), Value.end()) + u" ");
  EXPECT_EQ(Got.Params[1], u"x");
}

// The media type comes back trimmed and in lower case. The charset's name is matched in any letter
// case, while its value keeps its own case and loses its quotes; without the parameter the result
// is empty.
TEST(RequestConversion, ReadsMediaTypeAndCharsetParameter) {
  EXPECT_EQ(MediaType(" Multipart/Form-Data; boundary=x"), "multipart/form-data");
  EXPECT_EQ(CharsetParameter("text/plain; Charset=\"ISO-8859-9\""), "ISO-8859-9");
  EXPECT_EQ(CharsetParameter("text/plain; boundary=a;charset=utf-8"), "utf-8");
  EXPECT_EQ(CharsetParameter("text/plain"), "");
}

}  // namespace
}  // namespace portico::http
