/*
 * Checks which characters Iso8859_9ByteOf gives a byte and which have none. Six Turkish letters
 * take the places of six Latin-1 letters: Ğ gets D0, so Ð, whose Latin-1 byte that was, gets none.
 */
#include "text/iso8859_9.h"

#include <gtest/gtest.h>

namespace portico {
namespace {

TEST(Iso8859_9, CarriesLatin1ButTheSixLettersTradedForTurkishOnes) {
  const struct {
    const char* name;
    char32_t character;
    // -1 stands for no byte. An int keeps it apart from 0xFF, the byte of ÿ, which a signed char
    // would also hold as -1.
    int byte;
  } cases[] = {
      {"NUL", U'\0', 0x00},
      {"ASCII", U'A', 0x41},
      {"a C1 control", U'\u0085', 0x85},
      {"last shared below D0", U'\u00CF', 0xCF},
      {"Ü shared", U'\u00DC', 0xDC},
      {"ÿ shared", U'\u00FF', 0xFF},
      {"Ğ", U'\u011E', 0xD0},
      {"İ", U'\u0130', 0xDD},
      {"Ş", U'\u015E', 0xDE},
      {"ğ", U'\u011F', 0xF0},
      {"ı", U'\u0131', 0xFD},
      {"ş", U'\u015F', 0xFE},
      {"Ð traded away", U'\u00D0', -1},
      {"Ý traded away", U'\u00DD', -1},
      {"Þ traded away", U'\u00DE', -1},
      {"ð traded away", U'\u00F0', -1},
      {"ý traded away", U'\u00FD', -1},
      {"þ traded away", U'\u00FE', -1},
      {"euro sign", U'\u20AC', -1},
      {"check mark", U'\u2713', -1},
      {"a surrogate", U'\xD800', -1},
      {"beyond the BMP", U'\U0001F600', -1},
      {"Ā just past Latin-1", U'\u0100', -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Iso8859_9ByteOf(c.character), c.byte);
  }
}

}  // namespace
}  // namespace portico
