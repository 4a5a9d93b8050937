#include "http/percent_coding.h"

#include "text/hex_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace portico::http {
namespace {

bool IsUnreserved(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' ||
         C == '.' || C == '_' || C == '~';
}

// A block goes through local arrays of a fixed size, which the compiler turns into vector
// instructions (it may not assume that the bytes and the characters do not overlap).
template <std::size_t Block>
void WidenPlainBlock(const char* In, char16_t* Out) {
  unsigned char Bytes[Block];
  char16_t Chars[Block];
  std::memcpy(Bytes, In, Block);
  for (std::size_t k = 0; k < Block; ++k) Chars[k] = Bytes[k] == '+' ? u' ' : Bytes[k];
  std::memcpy(Out, Chars, sizeof Chars);
}

}  // namespace

bool IsPlainFormPiece(std::string_view Piece) {
  // Eight bytes a step in a 64-bit word: a byte's high bit marks it as not ASCII, and a
  // byte equal to "%" leaves a zero byte in the word xor-ed with eight of them, which the
  // usual test for a zero byte finds. Only whether any byte fails counts.
  constexpr std::uint64_t Ones = 0x0101010101010101ULL;
  constexpr std::uint64_t Highs = 0x8080808080808080ULL;
  constexpr std::uint64_t Percents = Ones * static_cast<unsigned char>('%');
  const char* In = Piece.data();
  std::size_t Left = Piece.size();
  std::uint64_t Bad = 0;
  for (; Left >= 8; Left -= 8, In += 8) {
    std::uint64_t Word = 0;
    std::memcpy(&Word, In, sizeof Word);
    const std::uint64_t Xored = Word ^ Percents;
    Bad |= Word | ((Xored - Ones) & ~Xored);
  }
  for (; Left > 0; --Left, ++In) {
    const auto C = static_cast<unsigned char>(*In);
    Bad |= C | (C == '%' ? 0x80U : 0U);
  }
  return (Bad & Highs) == 0;
}

void WidenPlainFormPiece(std::string_view Piece, char16_t* Out) {
  const char* In = Piece.data();
  std::size_t Left = Piece.size();
  for (; Left >= 16; Left -= 16, In += 16, Out += 16) WidenPlainBlock<16>(In, Out);
  if (Left >= 8) {
    WidenPlainBlock<8>(In, Out);
    Left -= 8;
    In += 8;
    Out += 8;
  }
  for (; Left > 0; --Left, ++In) *Out++ = *In == '+' ? u' ' : static_cast<unsigned char>(*In);
}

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
