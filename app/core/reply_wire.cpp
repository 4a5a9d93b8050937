#include "app/core/reply_wire.h"

#include <stdexcept>

namespace portico::app {

std::string ReplyContentType(const TReply& Reply) {
  return Reply.ContentType + "; charset=" + Reply.CharSet;
}

std::string TextToIso8859_9(TextView Text) {
  // Latin-5 is Latin-1 with six Icelandic letters traded for Turkish ones, at the same
  // six byte values: Ğ İ Ş ğ ı ş in place of Ð Ý Þ ð ý þ.
  static constexpr char16_t Turkish[] = {u'\u011E', u'\u0130', u'\u015E',
                                         u'\u011F', u'\u0131', u'\u015F'};
  static constexpr char16_t Icelandic[] = {u'\u00D0', u'\u00DD', u'\u00DE',
                                           u'\u00F0', u'\u00FD', u'\u00FE'};
  std::string Bytes(Text.size(), '\0');
  for (std::size_t n = 0; n < Text.size(); ++n) {
    const char16_t C = Text[n];
    if (C < 0xD0) {  // the common case: the two character sets agree below 0xD0
      Bytes[n] = static_cast<char>(C);
      continue;
    }
    char Byte = C <= 0xFF ? static_cast<char>(C) : '?';
    for (int i = 0; i < 6; ++i) {
      if (C == Turkish[i]) Byte = static_cast<char>(Icelandic[i]);
      if (C == Icelandic[i]) Byte = '?';
    }
    Bytes[n] = Byte;
  }
  return Bytes;
}

std::string ReplyBody(const TReply& Reply) {
  if (Reply.CharSet != "ISO-8859-9")
    throw std::invalid_argument("reply character set '" + Reply.CharSet + "' is not supported");
  return TextToIso8859_9(Reply.ContentText);
}

}  // namespace portico::app
