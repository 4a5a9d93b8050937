// Telling whether the bytes of a block or a part are what the cipher writes, so that a
// request read under the wrong cipher switch or password can say so instead of leaving
// the operator with empty or garbage fields.
#pragma once

#include "protocol/multipart_reader.h"
#include "text/text.h"

#include <cstddef>
#include <cstdint>

namespace portico {

// What went wrong between the cipher switch and what a block or part held.
enum class TCipherDoubtKind : std::uint8_t {
  cdLooks_Enciphered,  // the switch is off, but the bytes look like the cipher's output
  cdNot_Enciphered,    // the switch is on, the bytes did not decipher and do not look enciphered
  cdUndeciphered,      // the switch is on, the bytes look enciphered but did not decipher
};

// One block or part that the cipher switch did not fit: the block "b" or "b_urlencoded",
// or a multipart part by its name ("b", "SA").
struct TCipherDoubt {
  TCipherDoubtKind Kind = TCipherDoubtKind::cdUndeciphered;
  bool Part = false;
  Text Name;
};

// The length of the shortest text the linked cipher writes: what it makes of no bytes at
// all (never below 8). Read from the cipher once, on the first call.
std::size_t ShortestEnciphered();

// Whether Sent could be what the cipher writes, as it travels: hexadecimal digits, an
// even count of them, for at least ShortestEnciphered bytes; or at least
// ShortestEnciphered bytes of which one is a control character that text does not hold
// (below 32 but tab, line feed and carriage return; or 127). Plain device text (numbers,
// names, a Session_Id of hex digits shorter than that) never is.
bool LooksEnciphered(ByteView Sent);

// Whether a block's text, read as plain "name=value" items split at "&", names at least
// one field of the vocabulary by its long name.
bool NamesAField(TextView Block_Text);
bool NamesAField(ByteView Block);

}  // namespace portico
