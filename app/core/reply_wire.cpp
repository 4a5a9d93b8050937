#include "app/core/reply_wire.h"

#include <stdexcept>

namespace portico::app {

std::string ReplyContentType(const TReply& Reply) {
  return Reply.ContentType + "; charset=" + Reply.CharSet;
}

std::string TextToIso8859_9(TextView Text) {
  std::string Bytes;
  Bytes.reserve(Text.size());
  for (const char16_t C : Text) {
    // Latin-5 is Latin-1 with six Icelandic letters traded for Turkish ones.
    switch (C) {
      case u'\u011E':
        Bytes += '\xD0';
        continue;  // Ğ
      case u'\u0130':
        Bytes += '\xDD';
        continue;  // İ
      case u'\u015E':
        Bytes += '\xDE';
        continue;  // Ş
      case u'\u011F':
        Bytes += '\xF0';
        continue;  // ğ
      case u'\u0131':
        Bytes += '\xFD';
        continue;  // ı
      case u'\u015F':
        Bytes += '\xFE';
        continue;  // ş
      case u'\u00D0':
      case u'\u00DD':
      case u'\u00DE':
      case u'\u00F0':
      case u'\u00FD':
      case u'\u00FE':
        Bytes += '?';
        continue;
      default:
        break;
    }
    Bytes += C <= 0xFF ? static_cast<char>(C) : '?';
  }
  return Bytes;
}

std::string ReplyBody(const TReply& Reply) {
  if (Reply.CharSet != "ISO-8859-9")
    throw std::invalid_argument("reply character set '" + Reply.CharSet + "' is not supported");
  return TextToIso8859_9(Reply.ContentText);
}

}  // namespace portico::app
