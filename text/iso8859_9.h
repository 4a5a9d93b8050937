// ISO-8859-9 (Latin-5, Turkish), the character set of the server's replies: which byte
// carries a character, if any. Latin-5 is Latin-1 with six Icelandic letters traded for
// Turkish ones at the same six byte values: Ğ İ Ş ğ ı ş in place of Ð Ý Þ ð ý þ.
#pragma once

namespace portico {

// The byte (0..255) that carries Character in ISO-8859-9, or -1 when it has none (a
// character above U+00FF that is not one of the six Turkish letters, one of the six
// Icelandic letters they replaced, a surrogate).
int Iso8859_9ByteOf(char32_t Character);

}  // namespace portico
