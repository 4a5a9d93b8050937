/*
 * Both directions work byte by byte in a single pass and leave character sets to the caller.
 */
#include "http/percent_coding.h"

#include "text/hex_text.h"

namespace portico::http {
namespace {

bool IsUnreserved(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' ||
         C == '.' || C == '_' || C == '~';
}

}  // namespace

std::string PercentDecode(std::string_view Piece) {
  std::string Out;
  Out.reserve(Piece.size());
  for (std::size_t i = 0; i < Piece.size(); ++i) {
    const char C = Piece[i];
    // Tested on the coded text, so an escaped plus, "%2B", comes out as "+" and not as a blank.
    if (C == '+') {
      Out += ' ';
    } else if (C == '%' && i + 2 < Piece.size() && HexDigitValue(Piece[i + 1]) >= 0 &&
               HexDigitValue(Piece[i + 2]) >= 0) {
      Out += static_cast<char>(HexDigitValue(Piece[i + 1]) * 16 + HexDigitValue(Piece[i + 2]));
      // With the loop's own step this passes all of "%41", which gave 4 * 16 + 1 = 65, "A".
      i += 2;
    } else {
      Out += C;
    }
  }
  return Out;
}

std::string PercentEncode(std::string_view Bytes) {
  std::string Out;
  Out.reserve(Bytes.size());
  for (const char Byte : Bytes) {
    // Unsigned, so that the shift below yields 0 to 15: 0xE9 gives 14 and 9, "%E9".
    const auto C = static_cast<unsigned char>(Byte);
    if (IsUnreserved(C)) {
      Out += Byte;
    } else {
      Out += '%';
      Out += UpperHexDigits[C >> 4];
      Out += UpperHexDigits[C & 15];
    }
  }
  return Out;
}

}  // namespace portico::http
