#include "app/core/reply_wire.h"

#include "text/iso8859_9.h"

#include <stdexcept>

namespace portico::app {

std::string ReplyContentType(const TReply& Reply) {
  return Reply.ContentType + "; charset=" + Reply.CharSet;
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
  return TextToIso8859_9(Reply.ContentText);
}

}  // namespace portico::app
