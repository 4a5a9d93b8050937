#include "text/iso8859_9.h"

namespace portico {

int Iso8859_9ByteOf(char32_t Character) {
  // The two character sets agree below U+00D0, where none of the twelve letters lies.
  if (Character < 0xD0) return static_cast<int>(Character);
  static constexpr char32_t Turkish[] = {U'\u011E', U'\u0130', U'\u015E',
                                         U'\u011F', U'\u0131', U'\u015F'};
  static constexpr char32_t Icelandic[] = {U'\u00D0', U'\u00DD', U'\u00DE',
                                           U'\u00F0', U'\u00FD', U'\u00FE'};
  for (int i = 0; i < 6; ++i) {
    if (Character == Turkish[i]) return static_cast<int>(Icelandic[i]);
    if (Character == Icelandic[i]) return -1;
  }
  return Character <= 0xFF ? static_cast<int>(Character) : -1;
}

}  // namespace portico
