/*
 * Checks that a prepared reply gives a fixed content type and body, that text becomes ISO-8859-9
 * bytes with a question mark where none fits, and that another character set throws.
 */
#include "app/core/reply_wire.h"

#include <gtest/gtest.h>

#include <stdexcept>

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

TEST(ReplyWire, AnotherCharacterSetIsRefused) {
  TReply Reply;
  PrepareReply(Reply);
  Reply.CharSet = "UTF-8";
  EXPECT_THROW(ReplyBody(Reply), std::invalid_argument);
}

}  // namespace
}  // namespace portico::app
