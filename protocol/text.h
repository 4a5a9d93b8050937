// Text and byte types of the protocol, and the conversions between them that do not
// depend on a code page: the plain reading (each byte is the character of that code),
// UTF-8 for output, trimming and locale-following letter case.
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

// ASCII-only literal helper: u8 source text to Text without a code page.
Text AsciiToText(std::string_view Ascii);

// UTF-8 <-> Text. Unpaired surrogates become U+FFFD on the way out; invalid UTF-8
// sequences become U+FFFD on the way in.
std::string ToUtf8(TextView T);
Text FromUtf8(std::string_view Utf8);

// Removes characters of code 32 and below from both ends.
TextView TrimControl(TextView T);

// Letter case under the process locale (LC_CTYPE), character by character. Programs set
// the locale at start; code that changes it later calls LocaleChanged afterwards.
void LocaleChanged();
Text LowerCase(TextView T);
Text UpperCase(TextView T);

// Lower-casing of single characters, exactly as LowerCase does it. Reads the locale's
// tables once at construction, so a loop over many characters pays for that once.
class TLowerCaser {
 public:
  TLowerCaser();
  char16_t operator()(char16_t C) const { return C < 128 ? FAscii[C] : LowerOther(C); }

 private:
  static char16_t LowerOther(char16_t C);
  const char16_t* FAscii;
};

// Whether A and B are equal after LowerCase, without building either.
inline bool SameTextIgnoringCase(TextView A, TextView B, const TLowerCaser& Lower = TLowerCaser()) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (A[i] != B[i] && Lower(A[i]) != Lower(B[i])) return false;
  return true;
}
// A hash of LowerCase(T), without building it.
std::size_t HashIgnoringCase(TextView T, const TLowerCaser& Lower = TLowerCaser());

// Whether A and B are equal when A..Z count as a..z; every other character must match
// exactly.
bool SameTextIgnoringAsciiCase(TextView A, TextView B);

}  // namespace portico
