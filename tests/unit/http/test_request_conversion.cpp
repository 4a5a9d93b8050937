/*
 * Checks how a Beast request becomes a TDeviceRequest, and the percent coding and Content-Type
 * parsing that go with it. The request line is kept undecoded, form fields and then query fields
 * become the parameters, and a multipart body is passed on in PostStream. Each row of the
 * conversion table runs on a const request and on a moved one, and both must give the same.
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

// Version uses Beast's numbering, 11 for HTTP/1.1 and 10 for HTTP/1.0.
TBeastRequest MakeRequest(bhttp::verb Method, const std::string& Target,
                          const std::string& Content_Type = "", const std::string& Body = "",
                          unsigned Version = 11) {
  TBeastRequest R{Method, Target, Version};
  if (!Content_Type.empty()) R.set(bhttp::field::content_type, Content_Type);
  R.body() = Body;
  // Has to come after the body is set, since it derives the Content-Length from it.
  R.prepare_payload();
  return R;
}

TEST(RequestConversion, BuildsRequestLineParametersAndBody) {
  struct Case {
    const char* name;
    TBeastRequest request;
    std::u16string line;
    // Pieces are split at & before they are decoded: S+1 gives "S 1", %2442 gives "$42", and %26
    // stays inside its piece, so b%3Dx%26y=1 is the single entry "b=x&y=1".
    std::vector<std::u16string> params;
    // Expected PostStream. Form bodies leave it unset because their fields go to the parameters,
    // and an empty body leaves it unset as well.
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
    const TDeviceRequest Converted = ConvertRequest(c.request);
    EXPECT_EQ(Converted.RawHTTPCommand, c.line);
    EXPECT_EQ(Converted.Params.Lines(), c.params);
    EXPECT_EQ(Converted.PostStream, c.body);
    // Moving the request gives the same.
    TBeastRequest Moved_From = c.request;
    // The rows are const, and a const request can't give its body away, so a separate copy is
    // moved.
    const TDeviceRequest Moved = ConvertRequest(std::move(Moved_From));
    EXPECT_EQ(Moved.RawHTTPCommand, c.line);
    EXPECT_EQ(Moved.Params.Lines(), c.params);
    EXPECT_EQ(Moved.PostStream, c.body);
  }
}

TEST(RequestConversion, MovingTheRequestHandsOverItsBodyWithoutCopying) {
  TBeastRequest Request = MakeRequest(bhttp::verb::post, "/", "multipart/form-data; boundary=XY",
                                      "--XY\r\n" + std::string(100000, 'x'));
  // Taken before the move. The body is far longer than what std::string keeps inside the object,
  // so an equal address afterwards means that the heap buffer itself changed hands.
  const char* const Body_Bytes = Request.body().data();
  const TDeviceRequest Converted = ConvertRequest(std::move(Request));
  ASSERT_TRUE(Converted.PostStream.has_value());
  EXPECT_EQ(Converted.PostStream->data(), Body_Bytes);
  EXPECT_EQ(Converted.PostStream->size(), 100006u);
}

TEST(PercentCoding, EncodingEscapesEveryByteButAsciiLettersDigitsAndFourMarks) {
  std::string All;
  // An int counter, since a char could not reach 256 to end the loop.
  for (int B = 0; B < 256; ++B) All += static_cast<char>(B);
  // Under any locale: a Latin-1 one would call 0xE7 (ç) a letter.
  for (const char* Locale : {"C", "tr_TR.UTF-8", "de_DE.ISO-8859-1", "en_US.ISO-8859-1"}) {
    // Locales that are not installed are passed over.
    if (std::setlocale(LC_ALL, Locale) == nullptr) continue;
    SCOPED_TRACE(Locale);
    const std::string Encoded = PercentEncode(All);
    for (const char C : Encoded) {
      // char may be signed, and a byte such as 0xE7 would then compare as a negative number.
      const auto U = static_cast<unsigned char>(C);
      EXPECT_TRUE(U < 128 && U > 32) << "raw byte " << int(U);
    }
    EXPECT_NE(Encoded.find("%E7"), std::string::npos);
    // The input bytes are in ascending order, so 0x2D to 0x39 come out side by side: - and .
    // unchanged, / as %2F, then the digits.
    EXPECT_NE(Encoded.find("-.%2F0123456789"), std::string::npos);
    EXPECT_EQ(PercentDecode(Encoded), All) << "the bytes come back";
  }
  // setlocale acts on the whole process, so the locale is put back for the tests that run after
  // this one.
  std::setlocale(LC_ALL, "C");
}

TEST(RequestConversion, PercentDecodingKeepsMalformedEscapes) {
  struct Case {
    const char* name;
    const char* in;
    // A std::string built with a length, because %00 decodes to a zero byte that must be counted.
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

TEST(RequestConversion, ReadsMediaTypeAndCharsetParameter) {
  EXPECT_EQ(MediaType(" Multipart/Form-Data; boundary=x"), "multipart/form-data");
  // The charset keeps its letter case and loses its quotes, while the media type above is trimmed
  // and lower-cased.
  EXPECT_EQ(CharsetParameter("text/plain; Charset=\"ISO-8859-9\""), "ISO-8859-9");
  EXPECT_EQ(CharsetParameter("text/plain; boundary=a;charset=utf-8"), "utf-8");
  EXPECT_EQ(CharsetParameter("text/plain"), "");
}

}  // namespace
}  // namespace portico::http
