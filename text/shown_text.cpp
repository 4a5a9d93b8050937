#include "text/shown_text.h"

#include "text/hex_text.h"

namespace portico {
namespace {

bool IsControl(char16_t C) { return C < 32 || C == 127; }

}  // namespace

Text ShownInLog(TextView T) {
  Text Out;
  AppendShownInLog(Out, T);
  return Out;
}

void AppendShownInLog(Text& Out, TextView T) {
  std::size_t Special = 0;
  for (const char16_t C : T)
    if (IsControl(C) || C == u'\\') ++Special;
  if (Special == 0) {
    Out.append(T);
    return;
  }
  Out.reserve(Out.size() + T.size() + 3 * Special);
  for (const char16_t C : T) {
    switch (C) {
      case u'\\':
        Out.append(u"\\\\");
        break;
      case u'\t':
        Out.append(u"\\t");
        break;
      case u'\n':
        Out.append(u"\\n");
        break;
      case u'\r':
        Out.append(u"\\r");
        break;
      default:
        if (IsControl(C)) {
          Out.append(u"\\x");
          Out += static_cast<char16_t>(UpperHexDigits[C >> 4]);
          Out += static_cast<char16_t>(UpperHexDigits[C & 15]);
        } else {
          Out += C;
        }
    }
  }
}

}  // namespace portico
