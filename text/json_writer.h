// JSON written as a stream into the caller's string: no document is built, so a record of
// a million parameters costs its text and nothing more. One escaper writes every string, so
// that what a device sent (any bytes, any characters) always reads back as one line of
// valid JSON in the order it was sent.
#pragma once

#include "text/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace portico {

// Appends Utf8 to Out as the inside of a JSON string (without the quotes):
// - '"' and '\' as \" and \\; the controls U+0000..U+001F as \b, \f, \n, \r, \t or
//   \u00xx (lower-case hex); DEL (U+007F) as it stands;
// - each ill-formed UTF-8 sequence (a stray continuation byte, a sequence cut short, an
//   overlong or surrogate form, beyond U+10FFFF) as one U+FFFD per maximal subpart: the
//   bytes up to the first that cannot continue it, which is read again as a lead;
// - the characters ShownInLog writes as \uXXXX (the C1 controls U+0080..U+009F, the line
//   and paragraph separators, the bidirectional controls) as \uXXXX, upper-case hex;
// - every other character as its UTF-8 bytes.
// This is what nlohmann's dump (with invalid UTF-8 replaced) followed by
// EscapeInvisibleInJson writes for the same string.
void AppendJsonEscaped(std::string& Out, std::string_view Utf8);

// A member's name fixed when the program is built, held as the text the writer appends
// for it after another element: the comma, the quoted name and the colon. Made at compile
// time (the constructor is consteval), so a name that is not printable ASCII, needs an
// escape or is longer than Max_Name does not build; writing it is one append of its bytes.
class TJsonKey {
 public:
  static constexpr std::size_t Max_Name = 40;

  template <std::size_t N>
  explicit consteval TJsonKey(const char (&Name)[N]) {
    static_assert(N - 1 <= Max_Name, "TJsonKey: a name longer than Max_Name");
    FText[0] = ',';
    FText[1] = '"';
    for (std::size_t I = 0; I + 1 < N; ++I) {
      const char C = Name[I];
      // Not a constant expression, so the program does not build.
      if (C < 0x20 || C == '"' || C == '\\' || C == 0x7F) throw "TJsonKey: a name to escape";
      FText[I + 2] = C;
    }
    FText[N + 1] = '"';
    FText[N + 2] = ':';
    FSize = static_cast<unsigned char>(N + 3);
  }

  // The name as written after another element (",\"Name\":") or first (without the comma).
  std::string_view After_Element() const { return {FText.data(), FSize}; }
  std::string_view First() const { return {FText.data() + 1, FSize - 1u}; }
  // The whole buffer (the text and what follows it), for a writer that copies a fixed
  // number of bytes and then writes over the rest.
  // One byte more than the longest text, so that a copy of the longest text from either
  // start (the comma or the quote) stays inside it.
  const std::array<char, Max_Name + 5>& Buffer() const { return FText; }

 private:
  std::array<char, Max_Name + 5> FText{};
  unsigned char FSize = 0;
};

// A member whose value is an integer, for TJsonWriter::Numbers: the name and the number
// (any integer type but bool, kept with its sign).
struct TNumberMember {
  template <typename TNumber>
  requires(std::is_integral_v<TNumber> && !std::is_same_v<TNumber, bool>)
      TNumberMember(const TJsonKey& Name_, TNumber Number)
      : Name(Name_), Is_Signed(std::is_signed_v<TNumber>) {
    if constexpr (std::is_signed_v<TNumber>)
      Signed = Number;
    else
      Unsigned = Number;
  }
  const TJsonKey& Name;
  bool Is_Signed;
  std::int64_t Signed = 0;
  std::uint64_t Unsigned = 0;
};

// Writes JSON into Out, element by element: the comma before an element comes from the
// writer's own state, never from the caller. Calls must make a well-formed value: inside
// an object each value follows a Key, each Begin has its End. Out may already hold text;
// the writer only appends.
class TJsonWriter {
 public:
  explicit TJsonWriter(std::string& Out) : FOut(Out) {}

  TJsonWriter& BeginObject() { return Open('{'); }
  TJsonWriter& EndObject() { return Close('}'); }
  TJsonWriter& BeginArray() { return Open('['); }
  TJsonWriter& EndArray() { return Close(']'); }

  // A member's name (UTF-8, escaped as a string is); its value is the next element.
  TJsonWriter& Key(std::string_view Name);
  // A name known when the program is built: the same text as Key(Name) writes, in one append.
  TJsonWriter& Key(const TJsonKey& Name) {
    FOut += FAfter_Element ? Name.After_Element() : Name.First();
    FAfter_Element = false;
    return *this;
  }

  // A string of UTF-8 bytes, escaped by AppendJsonEscaped.
  TJsonWriter& Value(std::string_view Utf8);
  TJsonWriter& Value(const char* Utf8) { return Value(std::string_view(Utf8)); }
  // A string of text, written as its UTF-8 (an unpaired surrogate as U+FFFD).
  TJsonWriter& Value(TextView T);
  TJsonWriter& Value(bool B);
  template <typename TNumber>
  requires(std::is_integral_v<TNumber> &&
           !std::is_same_v<TNumber, bool>) TJsonWriter& Value(TNumber Number);
  TJsonWriter& Null();

  // A member: Key(Name) and then Value(V), the same text, in one append where it can.
  template <typename TNumber>
  requires(std::is_integral_v<TNumber> &&
           !std::is_same_v<TNumber, bool>) TJsonWriter& Member(const TJsonKey& Name,
                                                               TNumber Number);
  TJsonWriter& Member(const TJsonKey& Name, bool B);
  TJsonWriter& Member(const TJsonKey& Name, std::string_view Utf8);
  TJsonWriter& Member(const TJsonKey& Name, const char* Utf8) {
    return Member(Name, std::string_view(Utf8));
  }
  TJsonWriter& Member(const TJsonKey& Name, TextView T);
  // Members one after the other, each as Member(Name, Number) writes it, in room made for
  // all of them at once: a record's run of numbers costs one resize, not an append each.
  TJsonWriter& Numbers(std::initializer_list<TNumberMember> Members);
  // A string of bytes read one by one, each as the character of its code (Latin-1).
  TJsonWriter& Latin1(std::string_view Octets);

  // Json, one complete JSON value as this writer writes it (a part written before and
  // kept), as the next element.
  TJsonWriter& Raw(std::string_view Json);
  // The members of Object (a JSON object as this writer writes it: "{...}") as members of
  // the object being written; "{}" adds none.
  TJsonWriter& Members(std::string_view Object);

  // How long Out is: where the next element will begin, after its comma.
  std::size_t Size() const { return FOut.size(); }

 private:
  // The comma before an element that follows another in the same object or array.
  void Separate() {
    if (FAfter_Element) FOut += ',';
  }
  // The comma when one is due and then First, in one append: a record has a hundred
  // elements, and each append costs more than the character it adds.
  void Lead(char First) {
    const char Both[2] = {',', First};
    const std::size_t Comma = FAfter_Element ? 1 : 0;
    FOut.append(Both + 1 - Comma, 1 + Comma);
  }
  TJsonWriter& Open(char Bracket) {
    Lead(Bracket);
    FAfter_Element = false;
    return *this;
  }
  TJsonWriter& Close(char Bracket) {
    FOut += Bracket;
    FAfter_Element = true;
    return *this;
  }

  // A member's key, copied into Buffer (which has room for it and Extra bytes more):
  // returns where its text begins (with or without the comma) and where it ends.
  struct TKeyed {
    char* Start;
    char* End;
  };
  template <std::size_t Size>
  TKeyed KeyInto(std::array<char, Size>& Buffer, const TJsonKey& Name) const {
    static_assert(Size >= std::tuple_size_v<std::decay_t<decltype(Name.Buffer())>>);
    // The key's whole buffer: a copy of a size known here costs a few moves, not a call.
    const auto& Whole = Name.Buffer();
    std::memcpy(Buffer.data(), Whole.data(), sizeof Whole);
    return {Buffer.data() + (FAfter_Element ? 0 : 1), Buffer.data() + Name.After_Element().size()};
  }
  void AppendKeyed(const TKeyed& Keyed) {
    FOut.append(Keyed.Start, static_cast<std::size_t>(Keyed.End - Keyed.Start));
    FAfter_Element = true;
  }

  std::string& FOut;
  // Whether the last thing written was a whole element (so the next one needs a comma),
  // rather than an opening bracket or a key.
  bool FAfter_Element = false;
};

template <typename TNumber>
requires(std::is_integral_v<TNumber> &&
         !std::is_same_v<TNumber, bool>) TJsonWriter& TJsonWriter::Value(TNumber Number) {
  // Room for the comma, every digit of the type, a sign and one spare: to_chars cannot
  // run out.
  std::array<char, std::numeric_limits<TNumber>::digits10 + 4> Buffer;
  Buffer[0] = ',';
  char* const Start = Buffer.data() + (FAfter_Element ? 0 : 1);
  const auto [End, Error] = std::to_chars(Buffer.data() + 1, Buffer.data() + Buffer.size(), Number);
  if (Error != std::errc{}) throw std::length_error("TJsonWriter: a number did not fit");
  FOut.append(Start, static_cast<std::size_t>(End - Start));
  FAfter_Element = true;
  return *this;
}

template <typename TNumber>
requires(std::is_integral_v<TNumber> &&
         !std::is_same_v<TNumber, bool>) TJsonWriter& TJsonWriter::Member(const TJsonKey& Name,
                                                                          TNumber Number) {
  std::array<char, TJsonKey::Max_Name + 4 + std::numeric_limits<TNumber>::digits10 + 3> Buffer;
  TKeyed Keyed = KeyInto(Buffer, Name);
  const auto [End, Error] = std::to_chars(Keyed.End, Buffer.data() + Buffer.size(), Number);
  if (Error != std::errc{}) throw std::length_error("TJsonWriter: a number did not fit");
  Keyed.End = End;
  AppendKeyed(Keyed);
  return *this;
}

// Object (a JSON object as TJsonWriter writes it: "{...}") with the members of
// Open_Object (an opening brace and the members a TJsonWriter had written after it, before
// its EndObject) in front of its own: the one object holding both. In place when Object
// has the room, so a large object is not copied.
void PrependMembers(std::string& Object, std::string_view Open_Object);

}  // namespace portico
