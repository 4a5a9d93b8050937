#include "app/core/reply_wire.h"

#include "text/iso8859_9.h"

#include <cstring>
#include <stdexcept>

namespace portico::app {

namespace {

// Replies longer than this are not kept (the fixed reply is about fifty characters).
constexpr std::size_t Kept_Body_Chars = 512;

// What this thread made last, and from what: nearly every reply is the fixed one, so its
// header value and its bytes are made once per thread and copied after that.
struct TLastReply {
  std::string ContentType;
  std::string CharSet;
  std::string Content_Type_Value;
  Text ContentText;
  std::string Body;
};

TLastReply& LastReply() {
  thread_local TLastReply Last;
  return Last;
}

}  // namespace

std::string ReplyContentType(const TReply& Reply) {
  TLastReply& Last = LastReply();
  if (Reply.ContentType != Last.ContentType || Reply.CharSet != Last.CharSet ||
      Last.Content_Type_Value.empty()) {
    Last.Content_Type_Value = Reply.ContentType + "; charset=" + Reply.CharSet;
    Last.ContentType = Reply.ContentType;
    Last.CharSet = Reply.CharSet;
  }
  return Last.Content_Type_Value;
}

std::string TextToIso8859_9(TextView Text) {
  std::string Bytes(Text.size(), '\0');
  for (std::size_t n = 0; n < Text.size(); ++n) {
    const char16_t C = Text[n];
    if (C < 0xD0) {  // the common case: the two character sets agree below 0xD0
      Bytes[n] = static_cast<char>(C);
      continue;
    }
    const int Byte = Iso8859_9ByteOf(C);
    Bytes[n] = Byte < 0 ? '?' : static_cast<char>(Byte);
  }
  return Bytes;
}

std::string ReplyBody(const TReply& Reply) {
  if (Reply.CharSet != "ISO-8859-9")
    throw std::invalid_argument("reply character set '" + Reply.CharSet + "' is not supported");
  TLastReply& Last = LastReply();
  // Compared as bytes: comparing UTF-16 strings goes unit by unit.
  if (Reply.ContentText.size() == Last.ContentText.size() &&
      std::memcmp(Reply.ContentText.data(), Last.ContentText.data(),
                  Reply.ContentText.size() * sizeof(char16_t)) == 0)
    return Last.Body;
  std::string Body = TextToIso8859_9(Reply.ContentText);
  // Kept only while short: an envelope of many commands is made anew each time anyway.
  if (Reply.ContentText.size() <= Kept_Body_Chars) {
    Last.ContentText = Reply.ContentText;
    Last.Body = Body;
  }
  return Body;
}

namespace {

// The fixed reply and its bytes on the wire, made once for the process, so that replies
// may refer to them wherever and however late they are sent (the server has stopped
// before statics go).
struct TFixedReply {
  TReply Reply;
  std::string Content_Type;
  std::string Body;
};

TFixedReply MakeFixedReply() {
  TFixedReply Made;
  PrepareReply(Made.Reply);
  Made.Content_Type = Made.Reply.ContentType + "; charset=" + Made.Reply.CharSet;
  Made.Body = TextToIso8859_9(Made.Reply.ContentText);
  return Made;
}

const TFixedReply& FixedReply() {
  static const TFixedReply Fixed = MakeFixedReply();
  return Fixed;
}

bool IsFixedReply(const TReply& Reply, const TReply& Fixed) {
  // Compared as bytes: comparing UTF-16 strings goes unit by unit.
  return Reply.ContentType == Fixed.ContentType && Reply.CharSet == Fixed.CharSet &&
         Reply.ContentText.size() == Fixed.ContentText.size() &&
         std::memcmp(Reply.ContentText.data(), Fixed.ContentText.data(),
                     Reply.ContentText.size() * sizeof(char16_t)) == 0;
}

}  // namespace

http::TServerReply ServerReplyOf(const TReply& Reply) {
  const TFixedReply& Fixed = FixedReply();
  if (IsFixedReply(Reply, Fixed.Reply))
    return {200, http::TReplyText::Lasting(Fixed.Content_Type),
            http::TReplyText::Lasting(Fixed.Body)};
  return {200, ReplyContentType(Reply), ReplyBody(Reply)};
}

}  // namespace portico::app
