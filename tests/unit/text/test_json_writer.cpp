/*
 * Checks the JSON text made by AppendJsonEscaped, TJsonWriter and PrependMembers. The escaper is
 * pinned to exact bytes first; later tests use it, or the plain Key and Value calls, as the
 * measure for the writer's shorter ways to the same text. Many cases are run both first in a
 * container and after another element, because the comma depends on what the writer has written
 * before. The tests read or extend the string while the writer still lives, so each call has to
 * leave its text there at once.
 */
#include "text/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace portico {
namespace {

std::string Escaped(std::string_view Utf8) {
  std::string Out;
  AppendJsonEscaped(Out, Utf8);
  return Out;
}

TEST(AppendJsonEscaped, WritesEachKindOfCharacterAsJsonReadsItBack) {
  // Controls below U+0020 without a short escape get lower-case hex; C1 controls, separators and
  // direction marks get upper-case hex. Bytes that are not UTF-8 become U+FFFD, which is EF BF BD.
  // A valid beginning that is cut short counts as one error: E2 82 before "z" gives one
  // replacement. In E0 80 80 the second byte can't follow E0 at all, so each of the three bytes
  // gets its own.
  const struct {
    const char* What;
    // A std::string and not a pointer, so that a case can hold a NUL by giving its length.
    std::string In;
    std::string Out;
  } Cases[] = {
      {"plain ASCII, DEL and a slash as they stand", "ab c/\x7F~", "ab c/\x7F~"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
      {"short escapes", "\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"other controls in lower-case hex", std::string("\x00\x01\x1B\x1F", 4),
       "\\u0000\\u0001\\u001b\\u001f"},
      {"letters of two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"C1 controls in upper-case hex", "\xC2\x80\xC2\x85\xC2\x9F\xC2\xA0",
       "\\u0080\\u0085\\u009F\xC2\xA0"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\\u2028b\\u2029"},
      {"bidirectional controls",
       "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9",
       "\\u061C\\u200E\\u200F\\u202A\\u202E\\u2066\\u2069"},
      {"neighbours of the escaped ones stay", "\xD8\x9B\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xAA",
       "\xD8\x9B\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xAA"},
      {"a stray continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
      {"C0, C1 and F5 leads are never valid", "\xC0\xC1\xF5\xFF",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"an overlong form: its lead, then each stray byte", "\xE0\x80\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a surrogate form", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a sequence cut short by a letter: one replacement, then the letter", "\xE2\x82z",
       "\xEF\xBF\xBDz"},
      {"a sequence cut short by a quote", "\xF0\x9F\x98\"", "\xEF\xBF\xBD\\\""},
      {"a sequence cut short by the end", "ok\xF0\x9F\x98", "ok\xEF\xBF\xBD"},
      {"a cut separator is not escaped but replaced", "\xE2\x80", "\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Escaped(c.In), c.Out);
  }
}

// Plain bytes are scanned eight at a time: a byte to escape, or one that is plain but
// close to those that are not, is found wherever it stands in a word or after one.
TEST(AppendJsonEscaped, FindsWhatToEscapeAtEveryPlaceInAWord) {
  const std::string_view Specials[] = {"\"",   "\\",       "\x01", "\x1F",        "\x00",
                                       "\x7F", " ",        "!",    "#",           "[",
                                       "]",    "\xC3\xA9", "\xFF", "\xE2\x80\xA8"};
  for (const std::string_view Special : Specials) {
    // Twenty places cover two words of eight bytes and half of a third. The nine letters added
    // after the special bytes make more than a word, so the scan also has to go on correctly once
    // something has been escaped.
    for (std::size_t At = 0; At < 20; ++At) {
      SCOPED_TRACE(::testing::Message()
                   << "byte " << static_cast<int>(Special[0] & 0xFF) << " at " << At);
      const std::string Before(At, 'a');
      const std::string Input = Before + std::string(Special) + "bcdefghij";
      // The expected middle comes from escaping the special bytes alone, so this checks only that
      // their place makes no difference; the table above settles the form itself.
      EXPECT_EQ(Escaped(Input), Before + Escaped(Special) + "bcdefghij");
    }
  }
}

TEST(AppendJsonEscaped, AppendsToWhatTheStringHolds) {
  std::string Out = "kept:";
  AppendJsonEscaped(Out, "a\nb");
  EXPECT_EQ(Out, "kept:a\\nb");
}

TEST(JsonWriter, PutsCommasBetweenElementsAtEveryDepth) {
  std::string Out;
  TJsonWriter W(Out);
  W.BeginObject();
  W.Key("a").Value(1);
  // A container that has been closed counts as one element of its parent, even when it is empty,
  // so the next key gets its comma.
  W.Key("empty").BeginArray().EndArray();
  W.Key("list").BeginArray();
  W.Value(true).Value(false).Null();
  W.BeginObject().EndObject();
  W.BeginArray().Value("x").Value("y").EndArray();
  W.BeginObject().Key("k").Value("v").Key("n").Value(-2).EndObject();
  W.EndArray();
  W.Key("z").BeginObject().EndObject();
  W.EndObject();
  EXPECT_EQ(Out,
            R"({"a":1,"empty":[],"list":[true,false,null,{},["x","y"],{"k":"v","n":-2}],"z":{}})");
}

TEST(JsonWriter, WritesEveryNumberWhateverTheKeysLength) {
  // A long key once left no room for the number after it in a fixed buffer.
  const std::string Long_Key(200, 'k');
  std::string Out;
  TJsonWriter W(Out);
  W.BeginObject();
  // The longest numbers of 64 bits: this one and the largest unsigned one below each take 20
  // characters.
  W.Key(Long_Key).Value(std::numeric_limits<std::int64_t>::min());
  W.Key("max").Value(std::numeric_limits<std::uint64_t>::max());
  // std::uint8_t is a character type in C++, so it needs care to come out as the number 255 and
  // not as one raw byte.
  W.Key("byte").Value(std::uint8_t{255});
  W.Key("zero").Value(0);
  W.EndObject();
  EXPECT_EQ(Out, "{\"" + Long_Key +
                     "\":-9223372036854775808,\"max\":18446744073709551615,\"byte\":255,"
                     "\"zero\":0}");
}

TEST(JsonWriter, WritesTextKeysAndBytesThroughTheOneEscaper) {
  const Text With_Surrogate = {u'a', u'\xD800', u'\u2028', u'"', u'\xE9'};
  std::string Out = "[";  // the writer appends to what is there
  TJsonWriter W(Out);
  // The opening bracket was put there by hand, so the writer is in no container of its own. It
  // still writes no comma before its first value and one before each later value.
  W.Value(TextView(With_Surrogate));
  W.Value(TextView(u"plain"));
  W.Latin1("caf\xE9 \x85");
  // No UTF-8 is read here: each byte is one Latin-1 character. E9 becomes C3 A9, and 85, a C1
  // control, is escaped.
  W.Latin1("ascii\t");
  W.Value(std::string_view("bad\xFF"));
  Out += ']';
  EXPECT_EQ(Out,
            "[\"a\xEF\xBF\xBD\\u2028\\\"\xC3\xA9\",\"plain\",\"caf\xC3\xA9 \\u0085\","
            "\"ascii\\t\",\"bad\xEF\xBF\xBD\"]");

  std::string Keyed;
  TJsonWriter K(Keyed);
  // Keys go through the same escaping as values, direction marks included.
  K.BeginObject().Key("a\"\n\xE2\x80\xAE").Value(1).EndObject();
  EXPECT_EQ(Keyed, "{\"a\\\"\\n\\u202E\":1}");
}

// A name known when the program is built is written as the same name given at run time,
// first in an object and after another member.
TEST(JsonWriter, KeysFixedAtBuildTimeAreWrittenAsTheSameKeysGivenAtRunTime) {
  // Writes one object with the two names as keys. The names' type decides which Key is called, so
  // the same lambda serves both kinds.
  const auto Write = [](auto First, auto Second) {
    std::string Out;
    TJsonWriter(Out).BeginObject().Key(First).Value(1).Key(Second).Null().EndObject();
    return Out;
  };
  EXPECT_EQ(Write(TJsonKey("a"), TJsonKey("Registration_Number")),
            Write(std::string_view("a"), std::string_view("Registration_Number")));
  EXPECT_EQ(Write(TJsonKey("with space"), TJsonKey("x")), R"({"with space":1,"x":null})");
  constexpr char Longest[] = "0123456789012345678901234567890123456789";
  // sizeof counts the closing NUL, so 41 - 1 gives 40. Should Max_Name change, this stops the
  // build until the sample is at the limit again.
  static_assert(sizeof Longest - 1 == TJsonKey::Max_Name);
  EXPECT_EQ(Write(TJsonKey(Longest), TJsonKey("")),
            Write(std::string_view(Longest), std::string_view("")));
}

// A member in one call is the same text as its key and then its value, whatever the value
// and wherever the member stands.
TEST(JsonWriter, AMemberIsItsKeyAndThenItsValue) {
  // Runs both ways on two writers in the same state, once as the first member and once after
  // another, since a member written in one call has to get its comma right too.
  const auto Both = [](auto Write_One, auto Write_Two) {
    for (const bool After_Element : {false, true}) {
      std::string One;
      std::string Two;
      TJsonWriter W1(One);
      TJsonWriter W2(Two);
      W1.BeginObject();
      W2.BeginObject();
      if (After_Element) {
        W1.Key("x").Null();
        W2.Key("x").Null();
      }
      Write_One(W1);
      Write_Two(W2);
      EXPECT_EQ(One, Two) << (After_Element ? "after another member" : "first");
    }
  };
  const TJsonKey Name("Registration_Number");
  const auto Same = [&](auto V) {
    Both([&](TJsonWriter& W) { W.Member(Name, V); }, [&](TJsonWriter& W) { W.Key(Name).Value(V); });
  };
  Same(std::numeric_limits<std::int64_t>::min());
  Same(std::numeric_limits<std::uint64_t>::max());
  Same(std::uint16_t{0});
  Same(-1);
  Same(true);
  Same(false);
  const std::string Long(200, 'z');
  for (const std::string_view V :
       {std::string_view(""), std::string_view("Query"), std::string_view("a\"b"),
        std::string_view("bad\xFF"), std::string_view("\xE2\x80\xA8"), std::string_view(Long)}) {
    SCOPED_TRACE(V);
    Same(V);
    // The text that FromUtf8 returns lives until the end of this statement, so the view into it
    // holds for all the writes made inside Same.
    Same(TextView(FromUtf8(V)));
  }
  Same(TextView(u"\u0130\xD800"));
  Same(TextView(Text(97, u'q')));
}

// A run of numbers written at once is the same text as its members written one by one,
// first in an object or after another member, whatever the numbers' signs and lengths.
TEST(JsonWriter, ARunOfNumbersIsItsMembersOneByOne) {
  const TJsonKey Longest("0123456789012345678901234567890123456789");
  const TJsonKey Short("a");
  for (const bool After_Element : {false, true}) {
    std::string Run;
    std::string One_By_One;
    TJsonWriter W1(Run);
    TJsonWriter W2(One_By_One);
    W1.BeginObject();
    W2.BeginObject();
    if (After_Element) {
      W1.Key("x").Null();
      W2.Key("x").Null();
    }
    // Long and short names, both signs and the extreme values are mixed, so each number and name
    // has to be placed by its own length.
    W1.Numbers({{Longest, std::numeric_limits<std::int64_t>::min()},
                {Short, std::numeric_limits<std::uint64_t>::max()},
                {Longest, std::numeric_limits<std::uint64_t>::max()},
                {Short, 0},
                {Short, std::int8_t{-1}},
                {Longest, std::uint16_t{65535}}});
    W2.Member(Longest, std::numeric_limits<std::int64_t>::min())
        .Member(Short, std::numeric_limits<std::uint64_t>::max())
        .Member(Longest, std::numeric_limits<std::uint64_t>::max())
        .Member(Short, 0)
        .Member(Short, std::int8_t{-1})
        .Member(Longest, std::uint16_t{65535});
    W1.Null();  // the writer knows a member came last
    W2.Null();
    EXPECT_EQ(Run, One_By_One);
    std::string Empty_Run;
    // An empty run must not count as an element: the null after it gets no comma.
    TJsonWriter(Empty_Run).BeginArray().Numbers({}).Null();
    EXPECT_EQ(Empty_Run, "[null");
  }
}

// Text is written straight when it is plain ASCII and through UTF-8 otherwise: both roads
// give what the escaper writes for the text's UTF-8, wherever in the text (and in the
// writer's chunks) the first character that is not plain stands.
TEST(JsonWriter, TextIsWrittenAsItsUtf8WhateverItHolds) {
  // One character more than fills the writer's first chunk, as the cases of 126 and 127 letters
  // below show. Text put after it therefore begins beyond that chunk.
  const Text Chunk(127, u'a');
  const struct {
    const char* What;
    Text Value;
  } Cases[] = {
      {"empty", u""},
      {"plain", u"plain text 0-9 ~"},
      {"a quote at the end", u"ends with \""},
      {"a backslash first", u"\\ leads"},
      {"a control", std::u16string(u"a\x01b\x1F\x7F", 5)},
      {"a line separator", u"x\u2028y"},
      {"a direction mark", u"\u202Eevil"},
      {"a C1 control", u"\u0085"},
      {"Turkish letters", u"\u0130\u0131\u011F\u015F"},
      {"a lone high surrogate", u"a\xD800"},
      {"a lone low surrogate",
       u"\xDC00"
       u"b"},
      {"a pair", u"\U0001F600"},
      {"plain, one chunk and more", Chunk + Chunk + u"tail"},
      {"plain, filling the first chunk", Text(126, u'b')},
      {"plain, one past the first chunk", Text(127, u'b')},
      {"not plain after a chunk", Chunk + u"\u2029"},
      {"not plain after two chunks", Chunk + Chunk + Chunk + u"\""},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.What);
    for (const bool After_Element : {false, true}) {
      std::string Ours = "[";
      TJsonWriter W(Ours);
      W.BeginArray();
      if (After_Element) W.Value(0);
      W.Value(TextView(c.Value));
      std::string Expected = After_Element ? "[[0,\"" : "[[\"";
      // The expected text takes the long way, through UTF-8 and the escaper, whichever way the
      // writer chose.
      AppendJsonEscaped(Expected, ToUtf8(c.Value));
      Expected += '"';
      EXPECT_EQ(Ours, Expected);
    }
  }
}

TEST(JsonWriter, RawAndMembersJoinPartsWrittenBefore) {
  std::string Part;
  TJsonWriter(Part).BeginObject().Key("x").Value(1).EndObject();

  std::string Out;
  TJsonWriter W(Out);
  W.BeginObject();
  // Raw puts finished JSON in as the value, without quotes or escapes. Members drops the outer
  // braces of an object and adds what is inside to the open one; "{}" therefore adds nothing, not
  // even a comma.
  W.Key("part").Raw(Part);
  W.Members("{}");
  W.Members(R"({"b":2,"c":[3]})");
  W.Key("d").Value(4);
  W.EndObject();
  EXPECT_EQ(Out, R"({"part":{"x":1},"b":2,"c":[3],"d":4})");

  std::string First;
  TJsonWriter F(First);
  F.BeginObject().Members(R"({"a":1})").Key("b").Value(2).EndObject();
  EXPECT_EQ(First, R"({"a":1,"b":2})");

  // Members accepts only text with both its braces; an array or a lone brace is refused by an
  // exception.
  EXPECT_THROW(W.Members("[1]"), std::invalid_argument);
  EXPECT_THROW(W.Members("{"), std::invalid_argument);
}

TEST(PrependMembers, PutsTheHeadsMembersFirstInOneObject) {
  const struct {
    const char* What;
    std::string Object;
    // The head is an object left open, without its closing brace. {"a":1 before {"b":2} gives
    // {"a":1,"b":2}; the comma is written only when both sides have members.
    std::string Head;
    std::string Out;
  } Cases[] = {
      {"both have members", R"({"b":2})", R"({"a":1)", R"({"a":1,"b":2})"},
      {"the object is empty", "{}", R"({"a":1)", R"({"a":1})"},
      {"the head is empty", R"({"b":2})", "{", R"({"b":2})"},
      {"both are empty", "{}", "{", "{}"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.What);
    // PrependMembers changes the object in place, so the case is copied out of the constant table
    // first.
    std::string Object = c.Object;
    PrependMembers(Object, c.Head);
    EXPECT_EQ(Object, c.Out);
  }
  std::string Not_An_Object = "[]";
  EXPECT_THROW(PrependMembers(Not_An_Object, "{"), std::invalid_argument);
}

}  // namespace
}  // namespace portico
