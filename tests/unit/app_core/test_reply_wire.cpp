#include "app/core/reply_wire.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace portico::app {
namespace {

TEST(ReplyWire, FixedReplyIs49AsciiBytesOfTextFileInLatin5) {
  TReply Reply;
  PrepareReply(Reply);
  EXPECT_EQ(ReplyContentType(Reply), "text/file; charset=ISO-8859-9");
  EXPECT_EQ(ReplyBody(Reply), "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>");
}

TEST(ReplyWire, TurkishLettersTakeTheirLatin5BytesAndOthersBecomeAQuestionMark) {
  // Latin-5 gives byte 0xD0 to U+011E, which leaves none for U+00D0 below.
  EXPECT_EQ(TextToIso8859_9(u"\u011e\u0130\u015e\u011f\u0131\u015f\u00e7\u00f6"),
            "\xD0\xDD\xDE\xF0\xFD\xFE\xE7\xF6");
  // The Icelandic letters that Latin-5 traded away, and characters beyond it.
  EXPECT_EQ(TextToIso8859_9(u"\u00d0\u00fe\u20ac\u4e2d"), "????");
}

// A thread keeps the last reply it made: replies that follow one another on one thread,
// the same or not (the fixed reply, an envelope, one differing in a single character, one
// with the same units in another order, an empty one), each get their own bytes and type.
TEST(ReplyWire, RepliesInTurnOnOneThreadEachGetTheirOwnBytes) {
  TReply Fixed;
  PrepareReply(Fixed);
  const std::string Fixed_Body = "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>";
  const auto With = [&](const char16_t* Content, const char* Type) {
    TReply Reply = Fixed;
    Reply.ContentText = Content;
    Reply.ContentType = Type;
    return Reply;
  };
  const struct {
    TReply Reply;
    std::string Body;
    std::string Type;
  } Cases[] = {
      {Fixed, Fixed_Body, "text/file; charset=ISO-8859-9"},
      {With(u"<RL_BEGIN><RL0>2000</RL0><RL1>2001</RL1></RL_END>", "text/file"),
       "<RL_BEGIN><RL0>2000</RL0><RL1>2001</RL1></RL_END>", "text/file; charset=ISO-8859-9"},
      {With(u"S-1\r\n{\r\n\u015eifre\r\n}\r\n", "text/plain"), "S-1\r\n{\r\n\xDEifre\r\n}\r\n",
       "text/plain; charset=ISO-8859-9"},
      {With(u"ab", "text/file"), "ab", "text/file; charset=ISO-8859-9"},
      {With(u"ba", "text/file"), "ba", "text/file; charset=ISO-8859-9"},
      {With(u"", "text/file"), "", "text/file; charset=ISO-8859-9"},
  };
  for (int Round = 0; Round < 2; ++Round)
    for (const auto& C : Cases) {
      EXPECT_EQ(ReplyBody(C.Reply), C.Body) << C.Body;
      EXPECT_EQ(ReplyContentType(C.Reply), C.Type) << C.Body;
      EXPECT_EQ(ReplyBody(C.Reply), C.Body) << "again: " << C.Body;
    }
}

TEST(ReplyWire, AnotherCharacterSetIsRefused) {
  TReply Reply;
  PrepareReply(Reply);
  Reply.CharSet = "UTF-8";
  EXPECT_THROW(ReplyBody(Reply), std::invalid_argument);
  EXPECT_THROW(ServerReplyOf(Reply), std::invalid_argument);
}

// The server's answer carries the same bytes whichever way it was made: the fixed reply
// as bytes made once (the same bytes for every reply), any other as its own, also one
// that differs from the fixed reply only in its type or in one character.
TEST(ReplyWire, TheServerReplyCarriesTheBytesOfTypeAndBodyAndSharesOnlyTheFixedOnes) {
  TReply Fixed;
  PrepareReply(Fixed);
  const http::TServerReply First = ServerReplyOf(Fixed);
  const http::TServerReply Second = ServerReplyOf(Fixed);
  EXPECT_EQ(First.Status, 200U);
  EXPECT_EQ(First.Content_Type, "text/file; charset=ISO-8859-9");
  EXPECT_EQ(First.Body, "<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>");
  EXPECT_EQ(First.Body.data(), Second.Body.data());
  EXPECT_EQ(First.Content_Type.data(), Second.Content_Type.data());

  const auto With = [&](const char16_t* Content, const char* Type) {
    TReply Reply = Fixed;
    Reply.ContentText = Content;
    Reply.ContentType = Type;
    return Reply;
  };
  const TReply Others[] = {
      With(u"<RL_BEGIN><RL0>2000</RL0><RL1>2001</RL1></RL_END>", "text/file"),
      With(u"<RL_BEGIN><RL0>2000</RL0><RL1>2000</RL1></RL_END>", "text/plain"),
      With(u"S-1\r\n{\r\n\u015eifre\r\n}\r\n", "text/plain"),
      With(u"", "text/file"),
  };
  for (const TReply& Reply : Others) {
    const http::TServerReply Made = ServerReplyOf(Reply);
    SCOPED_TRACE(ReplyBody(Reply));
    EXPECT_EQ(Made.Body, ReplyBody(Reply));
    EXPECT_EQ(Made.Content_Type, ReplyContentType(Reply));
    EXPECT_NE(Made.Body.data(), First.Body.data());
  }
}

}  // namespace
}  // namespace portico::app
