#include "text/json_writer.h"

#include "text/hex_text.h"
#include "text/shown_text.h"
#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace portico {

namespace {

// The length of the UTF-8 sequence that begins at P[At] (a byte of 0x80 or more) and whether
// it is well formed. An ill-formed one ends before the first byte that cannot continue it
// (the table of well-formed sequences: the second byte's range depends on the lead), so
// that byte is read again as the start of what follows.
struct TSequence {
  std::size_t Length;
  bool Valid;
};

TSequence SequenceAt(const unsigned char* P, std::size_t N, std::size_t At) {
  const unsigned char Lead = P[At];
  std::size_t Extra = 0;
  unsigned char Low = 0x80;
  unsigned char High = 0xBF;
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Extra = 1;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Extra = 2;
    if (Lead == 0xE0) Low = 0xA0;   // no overlong forms
    if (Lead == 0xED) High = 0x9F;  // no surrogates
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Extra = 3;
    if (Lead == 0xF0) Low = 0x90;   // no overlong forms
    if (Lead == 0xF4) High = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return {1, false};  // a continuation byte, C0, C1 or F5 and above
  }
  for (std::size_t k = 1; k <= Extra; ++k) {
    if (At + k >= N || P[At + k] < Low || P[At + k] > High) return {k, false};
    Low = 0x80;
    High = 0xBF;
  }
  return {Extra + 1, true};
}

// The character of a well-formed sequence of two or three bytes.
char32_t CharacterOf(const unsigned char* P, std::size_t Length) {
  if (Length == 2) return ((P[0] & 0x1Fu) << 6) | (P[1] & 0x3Fu);
  return ((P[0] & 0x0Fu) << 12) | ((P[1] & 0x3Fu) << 6) | (P[2] & 0x3Fu);
}

void AppendUnicodeEscape(std::string& Out, char32_t Code, std::string_view Digits) {
  Out += "\\u";
  for (int Shift = 12; Shift >= 0; Shift -= 4) Out += Digits[(Code >> Shift) & 15];
}

void AppendAsciiEscape(std::string& Out, unsigned char B) {
  switch (B) {
    case '"':
      Out += "\\\"";
      break;
    case '\\':
      Out += "\\\\";
      break;
    case '\b':
      Out += "\\b";
      break;
    case '\f':
      Out += "\\f";
      break;
    case '\n':
      Out += "\\n";
      break;
    case '\r':
      Out += "\\r";
      break;
    case '\t':
      Out += "\\t";
      break;
    default:
      AppendUnicodeEscape(Out, B, "0123456789abcdef");
  }
}

bool IsPlainAscii(char16_t C) { return C >= 0x20 && C < 0x7F && C != u'"' && C != u'\\'; }

// The bytes written as they stand without a second look: ASCII from the space up, but the
// quote and the backslash. A table: every byte of every string is looked up here.
constexpr auto Plain_Bytes = [] {
  std::array<bool, 256> Plain{};
  for (int B = 0x20; B < 0x80; ++B) Plain[static_cast<std::size_t>(B)] = B != '"' && B != '\\';
  return Plain;
}();

bool IsPlain(unsigned char B) { return Plain_Bytes[B]; }

// Whether any of the eight bytes of Word is not plain: its high bit is set, it is below
// the space, or it is the quote or the backslash (the tests for a zero byte and for a byte
// below a bound, on all eight at once, each exact for "is there one").
bool AnyNotPlain(std::uint64_t Word) {
  constexpr std::uint64_t Ones = 0x0101010101010101u;
  constexpr std::uint64_t Highs = 0x8080808080808080u;
  const auto Has_Zero = [](std::uint64_t V) { return (V - Ones) & ~V & Highs; };
  const std::uint64_t Below_Space = (Word - Ones * 0x20) & ~Word & Highs;
  return ((Word & Highs) | Below_Space | Has_Zero(Word ^ (Ones * '"')) |
          Has_Zero(Word ^ (Ones * '\\'))) != 0;
}

// How many bytes from the start of S are plain: eight at a time while they are, then one
// by one.
std::size_t PlainPrefix(std::string_view S) {
  std::size_t I = 0;
  for (; I + 8 <= S.size(); I += 8) {
    std::uint64_t Word;
    std::memcpy(&Word, S.data() + I, sizeof Word);
    if (AnyNotPlain(Word)) break;
  }
  while (I < S.size() && IsPlain(static_cast<unsigned char>(S[I]))) ++I;
  return I;
}

// A value this long or shorter that needs no escape is written with its key, quotes and
// comma in one append.
constexpr std::size_t Short_Value = 96;

}  // namespace

void AppendJsonEscaped(std::string& Out, std::string_view Utf8) {
  const auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  const std::size_t N = Utf8.size();
  std::size_t I = PlainPrefix(Utf8);
  if (I == N) {  // most names and values: one append
    Out += Utf8;
    return;
  }
  std::size_t Run = 0;  // where the bytes not yet appended begin
  // Appends the run before I, then what stands for the Length bytes at I.
  const auto Flush = [&](std::size_t Length) {
    Out.append(Utf8.data() + Run, I - Run);
    I += Length;
    Run = I;
  };
  while (I < N) {
    const unsigned char B = P[I];
    if (IsPlain(B)) {
      ++I;
      continue;
    }
    if (B < 0x80) {
      Flush(1);
      AppendAsciiEscape(Out, B);
      continue;
    }
    const TSequence S = SequenceAt(P, N, I);
    if (!S.Valid) {
      Flush(S.Length);
      Out += "\xEF\xBF\xBD";
      continue;
    }
    // Only these leads begin a character that is escaped: C2 (the C1 controls), D8
    // (U+061C) and E2 (U+2xxx).
    if (B == 0xC2 || B == 0xD8 || B == 0xE2) {
      const char32_t C = CharacterOf(P + I, S.Length);
      if (IsInvisibleFormat(C)) {
        Flush(S.Length);
        AppendUnicodeEscape(Out, C, UpperHexDigits);
        continue;
      }
    }
    I += S.Length;
  }
  Out.append(Utf8.data() + Run, N - Run);
}

TJsonWriter& TJsonWriter::Key(std::string_view Name) {
  // The comma, the quoted name and its colon in one append when the name needs no escape
  // and fits: every key the program writes.
  std::array<char, 64> Buffer;
  if (Name.size() + 4 <= Buffer.size() && PlainPrefix(Name) == Name.size()) {
    char* End = Buffer.data();
    if (FAfter_Element) *End++ = ',';
    *End++ = '"';
    End = std::copy(Name.begin(), Name.end(), End);
    *End++ = '"';
    *End++ = ':';
    FOut.append(Buffer.data(), static_cast<std::size_t>(End - Buffer.data()));
  } else {
    Lead('"');
    AppendJsonEscaped(FOut, Name);
    FOut += "\":";
  }
  FAfter_Element = false;
  return *this;
}

TJsonWriter& TJsonWriter::Value(std::string_view Utf8) {
  if (Utf8.size() <= Short_Value && PlainPrefix(Utf8) == Utf8.size()) {
    std::array<char, Short_Value + 3> Buffer;
    char* End = Buffer.data();
    if (FAfter_Element) *End++ = ',';
    *End++ = '"';
    End = std::copy(Utf8.begin(), Utf8.end(), End);
    *End++ = '"';
    FOut.append(Buffer.data(), static_cast<std::size_t>(End - Buffer.data()));
  } else {
    Lead('"');
    AppendJsonEscaped(FOut, Utf8);
    FOut += '"';
  }
  FAfter_Element = true;
  return *this;
}

TJsonWriter& TJsonWriter::Member(const TJsonKey& Name, bool B) {
  std::array<char, TJsonKey::Max_Name + 4 + 5> Buffer;
  TKeyed Keyed = KeyInto(Buffer, Name);
  constexpr std::string_view False = "false";
  constexpr std::string_view True = "true";
  static_assert(False.size() == 5 && True.size() == 4);
  // Five bytes either way (a copy of a known size); the end says which were meant.
  std::memcpy(Keyed.End, B ? "true " : "false", False.size());
  Keyed.End += B ? True.size() : False.size();
  AppendKeyed(Keyed);
  return *this;
}

TJsonWriter& TJsonWriter::Numbers(std::initializer_list<TNumberMember> Members) {
  // Each member's room: its key's longest text and the longest number (a sign and 20
  // digits).
  constexpr std::size_t Key_Room = TJsonKey::Max_Name + 4;
  constexpr std::size_t Member_Room = Key_Room + 21;
  const std::size_t Before = FOut.size();
  FOut.resize(Before + Members.size() * Member_Room);
  char* P = FOut.data() + Before;
  for (const TNumberMember& M : Members) {
    // The key's buffer from its comma, or from its quote when this member comes first: a
    // copy of a known size, the part beyond the key written over by the number.
    const std::size_t Skip = FAfter_Element ? 0 : 1;
    std::memcpy(P, M.Name.Buffer().data() + Skip, Key_Room);
    P += M.Name.After_Element().size() - Skip;
    const auto Written =
        M.Is_Signed ? std::to_chars(P, P + 21, M.Signed) : std::to_chars(P, P + 21, M.Unsigned);
    P = Written.ptr;
    FAfter_Element = true;
  }
  FOut.resize(static_cast<std::size_t>(P - FOut.data()));
  return *this;
}

TJsonWriter& TJsonWriter::Member(const TJsonKey& Name, std::string_view Utf8) {
  if (Utf8.size() > Short_Value || PlainPrefix(Utf8) != Utf8.size()) return Key(Name).Value(Utf8);
  std::array<char, TJsonKey::Max_Name + 4 + Short_Value + 2> Buffer;
  TKeyed Keyed = KeyInto(Buffer, Name);
  *Keyed.End++ = '"';
  Keyed.End = std::copy(Utf8.begin(), Utf8.end(), Keyed.End);
  *Keyed.End++ = '"';
  AppendKeyed(Keyed);
  return *this;
}

TJsonWriter& TJsonWriter::Member(const TJsonKey& Name, TextView T) {
  if (T.size() > Short_Value || !std::all_of(T.begin(), T.end(), IsPlainAscii))
    return Key(Name).Value(T);
  std::array<char, TJsonKey::Max_Name + 4 + Short_Value + 2> Buffer;
  TKeyed Keyed = KeyInto(Buffer, Name);
  *Keyed.End++ = '"';
  for (const char16_t C : T) *Keyed.End++ = static_cast<char>(C);
  *Keyed.End++ = '"';
  AppendKeyed(Keyed);
  return *this;
}

TJsonWriter& TJsonWriter::Value(TextView T) {
  // A short value (most of them): checked and narrowed in one pass, appended once.
  if (T.size() <= Short_Value) {
    std::array<char, Short_Value + 3> Short;
    char* End = Short.data();
    *End = ',';
    End += FAfter_Element ? 1 : 0;
    *End++ = '"';
    bool Plain = true;
    for (const char16_t C : T) {
      Plain &= IsPlainAscii(C);
      *End++ = static_cast<char>(C);
    }
    if (Plain) {
      *End++ = '"';
      FOut.append(Short.data(), static_cast<std::size_t>(End - Short.data()));
      FAfter_Element = true;
      return *this;
    }
    return Value(std::string_view(ToUtf8(T)));
  }
  // Most names and values are printable ASCII: narrowed as they stand, a chunk at a time
  // through a buffer, so that each append carries many characters. The first character
  // that is not plain sends the whole text the long way (what was appended is taken back).
  const std::size_t Before = FOut.size();
  std::array<char, 128> Buffer;
  char* End = Buffer.data();
  if (FAfter_Element) *End++ = ',';
  *End++ = '"';
  for (const char16_t C : T) {
    if (!IsPlainAscii(C)) {
      FOut.resize(Before);
      return Value(std::string_view(ToUtf8(T)));
    }
    if (End == Buffer.data() + Buffer.size()) {
      FOut.append(Buffer.data(), static_cast<std::size_t>(End - Buffer.data()));
      End = Buffer.data();
    }
    *End++ = static_cast<char>(C);
  }
  if (End == Buffer.data() + Buffer.size()) {
    FOut.append(Buffer.data(), static_cast<std::size_t>(End - Buffer.data()));
    End = Buffer.data();
  }
  *End++ = '"';
  FOut.append(Buffer.data(), static_cast<std::size_t>(End - Buffer.data()));
  FAfter_Element = true;
  return *this;
}

TJsonWriter& TJsonWriter::Value(bool B) {
  if (FAfter_Element)
    FOut += B ? ",true" : ",false";
  else
    FOut += B ? "true" : "false";
  FAfter_Element = true;
  return *this;
}

TJsonWriter& TJsonWriter::Null() {
  Separate();
  FOut += "null";
  FAfter_Element = true;
  return *this;
}

TJsonWriter& TJsonWriter::Latin1(std::string_view Octets) {
  // Plain bytes are ASCII: the common case needs no second look.
  if (PlainPrefix(Octets) == Octets.size()) return Value(Octets);
  if (std::all_of(Octets.begin(), Octets.end(),
                  [](char C) { return static_cast<unsigned char>(C) < 0x80; }))
    return Value(Octets);  // ASCII reads the same either way
  return Value(std::string_view(Latin1ToUtf8(Octets)));
}

TJsonWriter& TJsonWriter::Raw(std::string_view Json) {
  Separate();
  FOut += Json;
  FAfter_Element = true;
  return *this;
}

TJsonWriter& TJsonWriter::Members(std::string_view Object) {
  if (Object.size() < 2 || Object.front() != '{' || Object.back() != '}')
    throw std::invalid_argument("TJsonWriter::Members: not an object");
  if (Object.size() == 2) return *this;
  Separate();
  FOut += Object.substr(1, Object.size() - 2);
  FAfter_Element = true;
  return *this;
}

void PrependMembers(std::string& Object, std::string_view Open_Object) {
  if (Object.size() < 2 || Object.front() != '{' || Object.back() != '}' || Open_Object.empty() ||
      Open_Object.front() != '{')
    throw std::invalid_argument("PrependMembers: not an object");
  if (Open_Object.size() == 1) return;
  if (Object.size() == 2) {
    Object.replace(0, 1, Open_Object);
    return;
  }
  // The brace becomes the comma after the head's members, which go in front: one move of
  // the object's text and no other string.
  Object[0] = ',';
  Object.insert(0, Open_Object);
}

}  // namespace portico
