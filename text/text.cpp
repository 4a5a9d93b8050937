#include "text/text.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwctype>

namespace portico {

namespace {

// Blocks go through local arrays: the compiler may not assume that the bytes read and the
// characters written do not overlap, but it turns a loop over local arrays of a fixed
// size into vector instructions.
template <std::size_t Block>
void WidenBlock(const char* In, char16_t* Out) {
  unsigned char Bytes_In[Block];
  char16_t Chars[Block];
  std::memcpy(Bytes_In, In, Block);
  for (std::size_t k = 0; k < Block; ++k) Chars[k] = Bytes_In[k];
  std::memcpy(Out, Chars, sizeof Chars);
}

}  // namespace

void WidenLatin1(std::string_view Latin_1, char16_t* Out) {
  const char* In = Latin_1.data();
  std::size_t Left = Latin_1.size();
  for (; Left >= 16; Left -= 16, In += 16, Out += 16) WidenBlock<16>(In, Out);
  if (Left >= 8) {
    WidenBlock<8>(In, Out);
    Left -= 8;
    In += 8;
    Out += 8;
  }
  for (; Left > 0; --Left) *Out++ = static_cast<unsigned char>(*In++);
}

bool IsAscii(std::string_view Data) {
  // No early way out: a loop that only gathers the bytes' high bits becomes vector
  // instructions.
  const char* In = Data.data();
  std::size_t Left = Data.size();
  unsigned char High = 0;
  for (; Left >= 16; Left -= 16, In += 16) {
    unsigned char Bytes_In[16];
    std::memcpy(Bytes_In, In, 16);
    for (const unsigned char C : Bytes_In) High |= C;
  }
  for (; Left > 0; --Left, ++In) High |= static_cast<unsigned char>(*In);
  return (High & 0x80) == 0;
}

Text PlainBytesToText(const std::uint8_t* Data, std::size_t Count) {
  Text Result(Count, u'\0');
  WidenLatin1(std::string_view(reinterpret_cast<const char*>(Data), Count), Result.data());
  return Result;
}

Text AsciiToText(std::string_view Ascii) {
  Text Result(Ascii.size(), u'\0');
  WidenLatin1(Ascii, Result.data());
  return Result;
}

namespace {

// C must be at most U+10FFFF and no surrogate; ToUtf8 sees to both. U+20AC takes the three-byte
// branch and becomes E2 82 AC.
void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

void AppendUtf16(Text& Out, char32_t C) {
  if (C < 0x10000) {
    Out += static_cast<char16_t>(C);
  } else {
    // U+1F600 leaves 0xF600, whose upper bits give D83D and whose lower ten give DE00.
    C -= 0x10000;
    Out += static_cast<char16_t>(0xD800 + (C >> 10));
    Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
  }
}

}  // namespace

std::string ToUtf8(TextView T) {
  // A device's and the reply's texts are nearly always ASCII: their run is narrowed in one
  // pass, and only what follows it is encoded a character at a time.
  std::size_t Ascii = 0;
  while (Ascii < T.size() && T[Ascii] < 0x80) ++Ascii;
  std::string Out(T.begin(), T.begin() + static_cast<std::ptrdiff_t>(Ascii));
  if (Ascii == T.size()) return Out;
  Out.reserve(T.size() + (T.size() - Ascii));
  for (std::size_t i = Ascii; i < T.size(); ++i) {
    char32_t C = T[i];
    if (C >= 0xD800 && C <= 0xDBFF && i + 1 < T.size() && T[i + 1] >= 0xDC00 &&
        T[i + 1] <= 0xDFFF) {
      C = 0x10000 + ((C - 0xD800) << 10) + (T[i + 1] - 0xDC00);
      ++i;
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      C = 0xFFFD;
    }
    AppendUtf8(Out, C);
  }
  return Out;
}

TUtf8Sequence Utf8SequenceAt(std::string_view Utf8, std::size_t At) {
  const auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  const std::size_t N = Utf8.size();
  const unsigned char B0 = P[At];
  if (B0 < 0x80) return {B0, 1, true};
  int Extra = 0;
  char32_t C = 0;
  // The least character that needs this length. E0 80 80 has the right shape but decodes to 0,
  // below 0x800, so it is refused as overlong with Length 3.
  char32_t Min = 0;
  if (B0 >= 0xC2 && B0 <= 0xDF) {
    Extra = 1, C = B0 & 0x1F, Min = 0x80;
  } else if (B0 >= 0xE0 && B0 <= 0xEF) {
    Extra = 2, C = B0 & 0x0F, Min = 0x800;
  } else if (B0 >= 0xF0 && B0 <= 0xF4) {
    Extra = 3, C = B0 & 0x07, Min = 0x10000;
  } else {
    return {0, 1, false};
  }
  std::size_t j = 1;
  for (; j <= static_cast<std::size_t>(Extra); ++j) {
    // The bounds test comes first, so a sequence cut short by the end of the data is not read past
    // it. E2 82 41 stops at j = 2: Length is 2 and 41 is read anew.
    if (At + j >= N || (P[At + j] & 0xC0) != 0x80) break;
    C = (C << 6) | (P[At + j] & 0x3F);
  }
  if (j <= static_cast<std::size_t>(Extra) || C < Min || C > 0x10FFFF ||
      (C >= 0xD800 && C <= 0xDFFF))
    // Reading resumes at the first byte that could not belong to the sequence.
    return {0, j > 1 ? j : 1, false};
  return {C, j, true};
}

Text FromUtf8(std::string_view Utf8) {
  Text Out;
  // Enough for any input: four bytes give at most two 16-bit units, and a broken sequence gives
  // one.
  Out.reserve(Utf8.size());
  for (std::size_t i = 0; i < Utf8.size();) {
    const TUtf8Sequence S = Utf8SequenceAt(Utf8, i);
    // A broken sequence gives one replacement character.
    if (S.Valid)
      AppendUtf16(Out, S.Character);
    else
      Out += u'\uFFFD';
    i += S.Length;
  }
  return Out;
}

// The result points into T's characters and is valid only as long as they are. Text made up wholly
// of such characters gives an empty view, as First reaches Last and the second loop does not run.
TextView TrimControl(TextView T) {
  std::size_t First = 0;
  std::size_t Last = T.size();
  while (First < Last && T[First] <= u' ') ++First;
  while (Last > First && T[Last - 1] <= u' ') --Last;
  return T.substr(First, Last - First);
}

std::size_t FindChar(TextView T, char16_t C) {
  // Four characters in a 64-bit word: xor-ed with four copies of C, a matching character
  // leaves a zero lane, which the usual test for a zero lane marks by its top bit. A lane
  // may be marked wrongly only above a true zero one, so the lowest mark is the first C.
  static_assert(std::endian::native == std::endian::little, "the first lane is the lowest");
  constexpr std::uint64_t Ones = 0x0001000100010001ULL;
  constexpr std::uint64_t Highs = 0x8000800080008000ULL;
  const std::uint64_t Copies = Ones * C;
  std::size_t At = 0;
  for (; At + 4 <= T.size(); At += 4) {
    std::uint64_t Word = 0;
    std::memcpy(&Word, T.data() + At, sizeof Word);
    const std::uint64_t Xored = Word ^ Copies;
    const std::uint64_t Marks = (Xored - Ones) & ~Xored & Highs;
    if (Marks != 0) return At + static_cast<std::size_t>(__builtin_ctzll(Marks)) / 16;
  }
  for (; At < T.size(); ++At)
    if (T[At] == C) return At;
  return TextView::npos;
}

std::string AsciiLowerCase(std::string_view S) {
  std::string Out(S);
  for (char& C : Out) C = AsciiLower(C);
  return Out;
}

std::string AsciiUpperCase(std::string_view S) {
  std::string Out(S);
  for (char& C : Out) C = AsciiUpper(C);
  return Out;
}

namespace {

// Case of a character outside ASCII through the locale. Surrogates stay, and a mapping
// that leaves the 16-bit range is not taken, since it would change the text's length.
char16_t MapNonAsciiCase(char16_t C, bool ToLower) {
  if (C >= 0xD800 && C <= 0xDFFF) return C;
  const wint_t Mapped = ToLower ? std::towlower(C) : std::towupper(C);
  return Mapped <= 0xFFFF ? static_cast<char16_t>(Mapped) : C;
}

template <bool ToLower>
Text MapCase(TextView T) {
  Text Out(T);
  for (char16_t& C : Out) {
    if (C >= 128)
      C = MapNonAsciiCase(C, ToLower);
    else
      C = ToLower ? AsciiLower(C) : AsciiUpper(C);
  }
  return Out;
}

}  // namespace

Text LowerCase(TextView T) { return MapCase<true>(T); }
Text UpperCase(TextView T) { return MapCase<false>(T); }

char16_t TLowerCaser::LowerOther(char16_t C) {
  const char16_t Lower = MapNonAsciiCase(C, true);
  // A letter outside ASCII never passes for one inside it: under most locales "İ" lowers to
  // "i", and "SESSİON_İD" would name Session_Id while "sessıon_ıd" would not.
  return Lower < 128 ? C : Lower;
}

std::size_t HashIgnoringCase(TextView T, const TLowerCaser& Lower) {
  // FNV-1a over the lower-cased characters.
  std::uint64_t Hash = 14695981039346656037ULL;
  for (char16_t C : T) {
    // The folding is the one SameTextIgnoringCase uses, so names equal there hash alike under the
    // same locale. Changing one without the other would break lookups that rely on both.
    Hash ^= Lower(C);
    Hash *= 1099511628211ULL;
  }
  return static_cast<std::size_t>(Hash);
}

bool SameTextIgnoringAsciiCase(TextView A, TextView B) {
  // Besides being quick, this keeps B[i] within range in the loop.
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (AsciiLower(A[i]) != AsciiLower(B[i])) return false;
  return true;
}

}  // namespace portico
