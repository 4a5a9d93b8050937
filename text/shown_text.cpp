#include "text/shown_text.h"

#include "text/hex_text.h"

#include <algorithm>

namespace portico {
namespace {

bool IsControl(char16_t C) { return C < 32 || C == 127; }

// Must cover every character the switch in AppendShownInLog escapes: one missed here would go out
// raw whenever the text holds no other special character.
bool IsSpecial(char16_t C) {
  if (C < 0x80) return IsControl(C) || C == u'\\';
  return IsInvisibleFormat(C);
}

// Highest digit first: Value 0x1B with 2 Digits is shifted by 4, then by 0, giving "1B". Bits
// above 4 * Digits are dropped.
void AppendHex(Text& Out, unsigned Value, int Digits) {
  for (int Shift = 4 * (Digits - 1); Shift >= 0; Shift -= 4)
    Out += static_cast<char16_t>(UpperHexDigits[(Value >> Shift) & 15]);
}

}  // namespace

bool IsInvisibleFormat(char32_t C) {
  return (C >= 0x80 && C <= 0x9F) || C == 0x061C || C == 0x200E || C == 0x200F || C == 0x2028 ||
         C == 0x2029 || (C >= 0x202A && C <= 0x202E) || (C >= 0x2066 && C <= 0x2069);
}

bool IsShownAsItStands(TextView T) {
  return std::none_of(T.begin(), T.end(), [](char16_t C) { return IsSpecial(C); });
}

Text ShownInLog(TextView T) {
  Text Out;
  AppendShownInLog(Out, T);
  return Out;
}

void AppendShownInLog(Text& Out, TextView T) {
  std::size_t Special = 0;
  for (const char16_t C : T)
    if (IsSpecial(C)) ++Special;
  if (Special == 0) {
    Out.append(T);
    return;
  }
  Out.reserve(Out.size() + T.size() + 5 * Special);
  for (const char16_t C : T) {
    switch (C) {
      case u'\\':
        Out.append(u"\\\\");
        break;
      case u'\t':
        Out.append(u"\\t");
        break;
      case u'\n':
        Out.append(u"\\n");
        break;
      case u'\r':
        Out.append(u"\\r");
        break;
      default:
        if (IsControl(C)) {
          Out.append(u"\\x");
          AppendHex(Out, C, 2);
        } else if (IsInvisibleFormat(C)) {
          Out.append(u"\\u");
          AppendHex(Out, C, 4);
        } else {
          Out += C;
        }
    }
  }
}

void AppendShownInLogUtf8(std::string& Out, TextView T) {
  const std::size_t Start = Out.size();
  Out.resize(Start + T.size());
  char* At = Out.data() + Start;
  for (std::size_t i = 0; i < T.size(); ++i) {
    const char16_t C = T[i];
    if (C < 0x20 || C >= 0x7F || C == u'\\') {
      // Something to escape or to encode: the rest goes the long way.
      Out.resize(Start + i);
      Out += ToUtf8(ShownInLog(T.substr(i)));
      return;
    }
    At[i] = static_cast<char>(C);
  }
}

std::string ShownUtf8BytesInLog(std::string_view Sent) {
  Text Shown;
  std::size_t Run = 0;  // where the run of valid sequences being read began
  for (std::size_t i = 0; i < Sent.size();) {
    const TUtf8Sequence S = Utf8SequenceAt(Sent, i);
    if (!S.Valid) {
      // The valid run goes out before the broken bytes, which keeps the order. For 41 E9 42, "A"
      // is flushed at i = 1, "\xE9" follows, Run becomes 2, and the append after the loop writes
      // "B".
      AppendShownInLog(Shown, FromUtf8(Sent.substr(Run, i - Run)));
      for (std::size_t k = 0; k < S.Length; ++k) {
        // Written straight to Shown, since AppendShownInLog would double the backslash.
        Shown.append(u"\\x");
        AppendHex(Shown, static_cast<unsigned char>(Sent[i + k]), 2);
      }
      Run = i + S.Length;
    }
    i += S.Length;
  }
  AppendShownInLog(Shown, FromUtf8(Sent.substr(Run)));
  return ToUtf8(Shown);
}

std::string EscapeInvisibleInJson(std::string Json) {
  // Every such character starts with one of these bytes in UTF-8 (C2 for U+0080..U+009F,
  // D8 for U+061C, E2 for the U+2xxx ones); most JSON holds none of them.
  const auto Lead = [](unsigned char B) { return B == 0xC2 || B == 0xD8 || B == 0xE2; };
  const auto Follows = [&Json](std::size_t At) {
    return At < Json.size() && (static_cast<unsigned char>(Json[At]) & 0xC0u) == 0x80u;
  };
  std::size_t I = 0;
  // 0xC2 is the least of the three: most bytes fail the first test.
  while (I < Json.size() &&
         (static_cast<unsigned char>(Json[I]) < 0xC2 || !Lead(static_cast<unsigned char>(Json[I]))))
    ++I;
  if (I == Json.size()) return Json;

  std::string Out;
  Out.reserve(Json.size() + 16);
  Out.append(Json, 0, I);
  while (I < Json.size()) {
    const auto B0 = static_cast<unsigned char>(Json[I]);
    std::size_t Length = 1;
    char32_t Code = 0;
    if (Lead(B0) && B0 < 0xE0 && Follows(I + 1)) {
      Length = 2;
      Code = ((B0 & 0x1Fu) << 6) | (static_cast<unsigned char>(Json[I + 1]) & 0x3Fu);
    } else if (B0 == 0xE2 && Follows(I + 1) && Follows(I + 2)) {
      Length = 3;
      Code = ((B0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(Json[I + 1]) & 0x3Fu) << 6) |
             (static_cast<unsigned char>(Json[I + 2]) & 0x3Fu);
    }
    if (Length > 1 && Code <= 0xFFFF && IsInvisibleFormat(static_cast<char16_t>(Code))) {
      Out += "\\u";
      for (int Shift = 12; Shift >= 0; Shift -= 4)
        Out += static_cast<char>(UpperHexDigits[(Code >> Shift) & 15]);
      I += Length;
    } else {
      // One byte is enough even when a longer sequence was read: its continuation bytes are no
      // lead bytes, so the next turns copy them too.
      Out += Json[I];
      ++I;
    }
  }
  return Out;
}

}  // namespace portico
