/*
 * Converts 16-bit text to and from bytes and UTF-8, trims it, and maps its letter case through the
 * process locale. The UTF-8 readers and writers work by code point and leave the splitting into
 * units to the two Append helpers. The case functions share one ASCII table per thread, which is
 * rebuilt when a global counter has moved; characters from 128 up ask the locale each time. A
 * locale change therefore has to be followed by LocaleChanged, or the ASCII half goes on with the
 * old mapping.
 */
#include "protocol/text.h"

#include <array>
#include <atomic>
#include <cwctype>

namespace portico {

Text PlainBytesToText(const std::uint8_t* Data, std::size_t Count) {
  Text Result(Count, u'\0');
  for (std::size_t i = 0; i < Count; ++i) Result[i] = Data[i];
  return Result;
}

Text AsciiToText(std::string_view Ascii) {
  Text Result(Ascii.size(), u'\0');
  // Where char is signed, byte 0xE9 would widen to 0xFFE9; going through unsigned char gives
  // 0x00E9.
  for (std::size_t i = 0; i < Ascii.size(); ++i)
    Result[i] = static_cast<unsigned char>(Ascii[i]);
  return Result;
}

namespace {

// The lead byte holds the top bits and each following byte six more: U+20AC takes the three-byte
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
    // What remains after the subtraction fits in 20 bits, ten for each surrogate: U+1F600 leaves
    // 0xF600, which gives D83D and DE00.
    C -= 0x10000;
    Out += static_cast<char16_t>(0xD800 + (C >> 10));
    Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
  }
}

}  // namespace

std::string ToUtf8(TextView T) {
  std::string Out;
  Out.reserve(T.size());
  for (std::size_t i = 0; i < T.size(); ++i) {
    char32_t C = T[i];
    if (C >= 0xD800 && C <= 0xDBFF && i + 1 < T.size() && T[i + 1] >= 0xDC00 &&
        T[i + 1] <= 0xDFFF) {
      // The pair is joined back into one code point, D83D DE00 into U+1F600, and the extra step of
      // i keeps its second half from being read again as an unpaired surrogate.
      C = 0x10000 + ((C - 0xD800) << 10) + (T[i + 1] - 0xDC00);
      ++i;
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      C = 0xFFFD;
    }
    AppendUtf8(Out, C);
  }
  return Out;
}

Text FromUtf8(std::string_view Utf8) {
  Text Out;
  Out.reserve(Utf8.size());
  const auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  const std::size_t N = Utf8.size();
  std::size_t i = 0;
  while (i < N) {
    const unsigned char B0 = P[i];
    if (B0 < 0x80) {
      Out += static_cast<char16_t>(B0);
      ++i;
      continue;
    }
    int Extra = 0;
    char32_t C = 0;
    char32_t Min = 0;
    // C0 and C1 are left out because they could only start an overlong form of an ASCII character;
    // with the stray continuation bytes and F5 to FF they fall to the last branch.
    if (B0 >= 0xC2 && B0 <= 0xDF) {
      Extra = 1, C = B0 & 0x1F, Min = 0x80;
    } else if (B0 >= 0xE0 && B0 <= 0xEF) {
      Extra = 2, C = B0 & 0x0F, Min = 0x800;
    } else if (B0 >= 0xF0 && B0 <= 0xF4) {
      Extra = 3, C = B0 & 0x07, Min = 0x10000;
    } else {
      Out += u'\uFFFD';
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= static_cast<std::size_t>(Extra); ++j) {
      if (i + j >= N || (P[i + j] & 0xC0) != 0x80) break;
      C = (C << 6) | (P[i + j] & 0x3F);
    }
    // Min refuses overlong forms: E0 80 80 decodes to 0, below 0x800, and yields one replacement
    // for its three bytes. E2 82 41 stops at j = 2, so two bytes are replaced and 41 is read next
    // as "A".
    if (j <= static_cast<std::size_t>(Extra) || C < Min || C > 0x10FFFF ||
        (C >= 0xD800 && C <= 0xDFFF)) {
      // A broken sequence gives one replacement character and reading resumes at the
      // first byte that could not belong to it.
      Out += u'\uFFFD';
      i += (j > 1) ? j : 1;
      continue;
    }
    AppendUtf16(Out, C);
    i += j;
  }
  return Out;
}

TextView TrimControl(TextView T) {
  std::size_t First = 0;
  std::size_t Last = T.size();
  while (First < Last && T[First] <= u' ') ++First;
  while (Last > First && T[Last - 1] <= u' ') --Last;
  // The result is a view into T's own characters and lives no longer than they do; when every
  // character is trimmed it is empty.
  return T.substr(First, Last - First);
}

namespace {

// towlower/towupper go through the locale's tables on every call; names are mostly
// ASCII, so the ASCII half is cached per locale and refreshed when LC_CTYPE changes.
struct TAsciiCaseTables {
  std::array<char16_t, 128> Lower{};
  std::array<char16_t, 128> Upper{};
};

// Bumped by LocaleChanged; each thread rebuilds its tables when it sees a new value.
std::atomic<unsigned> CaseTablesGeneration{1};

const TAsciiCaseTables& CurrentAsciiCaseTables() {
  // The counter starts at 1, so 0 makes the first call in each thread build its tables.
  thread_local unsigned SeenGeneration = 0;
  thread_local TAsciiCaseTables Tables;
  // The counter is read before the tables are filled: a change announced during the rebuild leaves
  // SeenGeneration behind, and the next call rebuilds again.
  const unsigned Generation = CaseTablesGeneration.load(std::memory_order_acquire);
  if (SeenGeneration != Generation) {
    for (int c = 0; c < 128; ++c) {
      Tables.Lower[c] = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
      Tables.Upper[c] = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
    }
    SeenGeneration = Generation;
  }
  return Tables;
}

// Case of a character outside ASCII through the locale. Surrogates stay, and a mapping
// that leaves the 16-bit range is not taken, since it would change the text's length.
char16_t MapNonAsciiCase(char16_t C, bool ToLower) {
  if (C >= 0xD800 && C <= 0xDFFF) return C;
  const wint_t Mapped = ToLower ? std::towlower(C) : std::towupper(C);
  return Mapped <= 0xFFFF ? static_cast<char16_t>(Mapped) : C;
}

// Each character is replaced by exactly one other, so the result has the length of T and positions
// in both texts correspond.
template <bool ToLower>
Text MapCase(TextView T) {
  const TAsciiCaseTables& Tables = CurrentAsciiCaseTables();
  const auto& Ascii = ToLower ? Tables.Lower : Tables.Upper;
  Text Out(T);
  for (char16_t& C : Out) C = C < 128 ? Ascii[C] : MapNonAsciiCase(C, ToLower);
  return Out;
}

}  // namespace

void LocaleChanged() { CaseTablesGeneration.fetch_add(1, std::memory_order_acq_rel); }

Text LowerCase(TextView T) { return MapCase<true>(T); }
Text UpperCase(TextView T) { return MapCase<false>(T); }

// The pointer leads into the tables of the constructing thread, so the object must not be used
// after that thread has ended.
TLowerCaser::TLowerCaser() : FAscii(CurrentAsciiCaseTables().Lower.data()) {}

char16_t TLowerCaser::LowerOther(char16_t C) { return MapNonAsciiCase(C, true); }

std::size_t HashIgnoringCase(TextView T, const TLowerCaser& Lower) {
  // FNV-1a over the lower-cased characters.
  std::uint64_t Hash = 14695981039346656037ULL;
  for (char16_t C : T) {
    // Each 16-bit character is mixed in whole, not byte by byte. Texts that differ only in case
    // get the same hash as long as both are hashed under the same locale mapping.
    Hash ^= Lower(C);
    Hash *= 1099511628211ULL;
  }
  return static_cast<std::size_t>(Hash);
}

bool SameTextIgnoringAsciiCase(TextView A, TextView B) {
  if (A.size() != B.size()) return false;
  // No locale is asked here, so the answer stays the same whatever LC_CTYPE says about letters
  // such as "I".
  auto Fold = [](char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; };
  for (std::size_t i = 0; i < A.size(); ++i)
    if (Fold(A[i]) != Fold(B[i])) return false;
  return true;
}

}  // namespace portico
