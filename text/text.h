// Text and byte types of the protocol, and the conversions between them that do not
// depend on a code page: the plain reading (each byte is the character of that code),
// UTF-8 for output, trimming and letter case (ASCII letters fold alike under every
// locale; other letters follow the process locale).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace portico {

// Text is 16-bit Unicode, as the device protocol was defined on.
using Text = std::u16string;
using TextView = std::u16string_view;

// A counted, growable array of 8-bit bytes.
using Bytes = std::vector<std::uint8_t>;

// A date-time: days since 1899-12-30 00:00, the fraction being the time of day.
using TDateTime = double;

// Each byte becomes the character with that code (0..255).
Text PlainBytesToText(const std::uint8_t* Data, std::size_t Count);
inline Text PlainBytesToText(const Bytes& B) { return PlainBytesToText(B.data(), B.size()); }

// The plain reading of a char string: each byte becomes the character with that code
// (ASCII stays ASCII), as PlainBytesToText does.
Text AsciiToText(std::string_view Ascii);
// The same into Out, which has room for Latin_1.size() characters. Sixteen bytes a step
// where there are as many: the widening of a request's parameters is most of their cost.
void WidenLatin1(std::string_view Latin_1, char16_t* Out);
// Whether every byte is below 0x80.
bool IsAscii(std::string_view Data);

// UTF-8 <-> Text. Unpaired surrogates become U+FFFD on the way out; invalid UTF-8
// sequences become U+FFFD on the way in.
std::string ToUtf8(TextView T);
Text FromUtf8(std::string_view Utf8);
// The UTF-8 sequence that begins at Utf8[At] (At below Utf8's size): its character and
// length when Valid; otherwise (a stray continuation byte, a sequence cut short, an
// overlong or surrogate form, beyond U+10FFFF) Length is the number of bytes up to the
// first that could not belong to it (at least 1), where reading resumes.
struct TUtf8Sequence {
  char32_t Character = 0;
  std::size_t Length = 1;
  bool Valid = false;
};
TUtf8Sequence Utf8SequenceAt(std::string_view Utf8, std::size_t At);

// Removes characters of code 32 and below from both ends.
TextView TrimControl(TextView T);

// The position of the first C in T, or TextView::npos: as T.find(C), four characters a
// step (a request's names are found by their "=" line after line).
std::size_t FindChar(TextView T, char16_t C);

// ASCII letter case, the same under every locale: A..Z and a..z map onto each other,
// every other character (byte) stays as it is.
template <typename C>
constexpr C AsciiLower(C Ch) {
  return Ch >= C('A') && Ch <= C('Z') ? static_cast<C>(Ch + ('a' - 'A')) : Ch;
}
template <typename C>
constexpr C AsciiUpper(C Ch) {
  return Ch >= C('a') && Ch <= C('z') ? static_cast<C>(Ch - ('a' - 'A')) : Ch;
}
std::string AsciiLowerCase(std::string_view S);
std::string AsciiUpperCase(std::string_view S);

// Letter case of names, character by character. The protocol's names are ASCII, so
// ASCII letters map as AsciiLower/AsciiUpper do whatever the locale (a Turkish locale
// would otherwise turn "I" into a dotless "ı" and no name with an "I" would match);
// every other character follows the process locale (LC_CTYPE, towlower/towupper).
Text LowerCase(TextView T);
Text UpperCase(TextView T);

// Lower-casing of single characters for comparing names: as LowerCase does it, except that
// a character outside ASCII whose lower case is an ASCII letter ("İ", lowered to "i" by
// most locales) stays itself, so that it never matches an ASCII letter.
class TLowerCaser {
 public:
  char16_t operator()(char16_t C) const { return C < 128 ? AsciiLower(C) : LowerOther(C); }

 private:
  static char16_t LowerOther(char16_t C);
};

// Whether A and B are equal after lower-casing each character with TLowerCaser, without
// building either.
inline bool SameTextIgnoringCase(TextView A, TextView B, const TLowerCaser& Lower = TLowerCaser()) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (A[i] != B[i] && Lower(A[i]) != Lower(B[i])) return false;
  return true;
}
// A hash of T lower-cased with TLowerCaser, without building it.
std::size_t HashIgnoringCase(TextView T, const TLowerCaser& Lower = TLowerCaser());

// Whether A and B are equal when A..Z count as a..z; every other character must match
// exactly (no locale involved).
bool SameTextIgnoringAsciiCase(TextView A, TextView B);

}  // namespace portico
