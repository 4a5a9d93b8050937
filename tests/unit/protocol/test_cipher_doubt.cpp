#include "protocol/cipher_doubt.h"
#include "protocol/cipher_key.h"
#include "protocol/portico.h"
#include "protocol_test_support.h"
#include "tests/unit/support/turkish_locale.h"
#include "text/hex_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace portico {
namespace {

using test::B;
using test::Encipher;
using test::KeyOf;

std::string Repeat(std::string_view Piece, std::size_t Times) {
  std::string Out;
  for (std::size_t i = 0; i < Times; ++i) Out += Piece;
  return Out;
}

// What the cipher writes for Plain, as a device sends it.
Bytes EncipheredBy(std::string_view Password, std::string_view Plain) {
  return Encipher(KeyOf(Password), B(Plain));
}

// Plain enciphered under Password, as it looks enciphered. The nonce is random, and a text
// of the cipher's shortest length holds no control character with odds of about 0.7 %
// (docs/CIPHER.md; EveryEncipheredTextOfASampleLooksEnciphered measures them): the tables
// that test what follows from a doubt take a sealing that shows it, so that they never
// fail by chance.
Bytes SealedAsItLooks(std::string_view Password, std::string_view Plain) {
  for (int Try = 0; Try < 100; ++Try)
    if (Bytes Sent = EncipheredBy(Password, Plain); LooksEnciphered(Sent)) return Sent;
  ADD_FAILURE() << "100 sealings of \"" << Plain << "\" in a row did not look enciphered";
  return {};
}

std::string HexOf(const Bytes& Data) { return ToUtf8(BytesToHexText(Data)); }

TEST(CipherDoubt, CipherOutputLooksEncipheredAndPlainDeviceTextDoesNot) {
  const std::size_t Shortest = ShortestEnciphered();
  const struct {
    const char* name;
    Bytes sent;
    bool looks;
  } cases[] = {
      {"an enciphered block", SealedAsItLooks("pw", "Session_Id=S-1&Message_Type=1"), true},
      {"an enciphered empty text", SealedAsItLooks("pw", ""), true},
      {"an enciphered one-digit part", SealedAsItLooks("pw", "1"), true},
      {"an enciphered block as hex digits", B(HexOf(EncipheredBy("pw", "Session_Id=S-1"))), true},
      {"the same in lower case", B(Repeat("ab", Shortest)), true},
      {"nothing", B(""), false},
      {"a short hex value", B("DEADBEEF"), false},
      {"a Session_Id of 32 hex digits", B(Repeat("0123456789abcdef", 2)), false},
      {"hex digits one byte short of the cipher's least", B(Repeat("A1", Shortest - 1)), false},
      {"an odd count of hex digits", B(Repeat("A", 2 * Shortest + 1)), false},
      {"a long plain block",
       B("Session_Id=S-1&Message_Type=3&Device_Id=17&Log_Time=2026-12-14 10:00:05"), false},
      {"text with tabs and line breaks", B(Repeat("a\tb\r\nc ", Shortest)), false},
      {"Turkish text in the code page", B(Repeat("\xDE\xF0\xFD\xDD\xFE\xE7\xF6\xFC", Shortest)),
       false},
      {"a control character in a short value", B("S-1\x01"), false},
      {"a control character in a long value", B(Repeat("x", Shortest) + "\x02"), true},
      {"DEL in a long value", B(Repeat("x", Shortest) + "\x7F"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LooksEnciphered(c.sent), c.looks);
  }
}

// The odds the documentation gives hold: what the cipher writes is told apart, whatever
// the text and key (a bounded sample of both).
TEST(CipherDoubt, EveryEncipheredTextOfASampleLooksEnciphered) {
  std::mt19937 Random(2027);
  std::size_t Missed = 0;
  for (int i = 0; i < 500; ++i) {
    std::string Plain(static_cast<std::size_t>(20 + Random() % 200), 'x');
    for (char& C : Plain) C = static_cast<char>('0' + Random() % 75);
    const Bytes Sent = EncipheredBy(std::to_string(i), Plain);
    if (!LooksEnciphered(Sent)) ++Missed;
    EXPECT_TRUE(LooksEnciphered(B(HexOf(Sent))));
  }
  // Each text is 60 bytes or more: about 0.05 misses are expected in all, and more than
  // three would mean odds far beyond those the documentation gives.
  EXPECT_LE(Missed, 3u);
}

TEST(CipherDoubt, ABlockNamesAFieldWhenAnItemCarriesALongName) {
  const struct {
    const char* name;
    const char* block;
    bool names;
  } cases[] = {
      {"a card read", "Session_Id=S-1&Card_Id=42", true},
      {"a field behind an unknown item", "x=1&&Device_Id=7", true},
      {"any letter case", "session_id=S", true},
      {"a short name is not a long one", "SA=S-1&MT=1", false},
      {"a name without a value sign", "Session_Id", false},
      {"an empty block", "", false},
      {"a value that holds a name", "x=Session_Id", false},
      {"a blank before the name", " Session_Id=S", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NamesAField(FromUtf8(c.block)), c.names);
    EXPECT_EQ(NamesAField(ByteView(B(c.block))), c.names);
  }
}

// The doubts LoadParams records, by the form a request came in.
class CipherDoubtLoad : public testing::Test {
 protected:
  static std::vector<TCipherDoubt> Doubts(TextView Password, bool Crypto, TextView URI,
                                          const TNameValueList& Params,
                                          const Bytes* Body = nullptr) {
    TPortico Portico(Password, Crypto);
    Portico.LoadParams(URI, Params, Body);
    return Portico.Cipher_Doubts;
  }
  static TNameValueList Block(TextView Name, const Bytes& Value) {
    TNameValueList List;
    List.AddPair(Name, AnsiBytesToText(Value));
    return List;
  }
  static std::string Said(const std::vector<TCipherDoubt>& Found) {
    std::string Out;
    for (const TCipherDoubt& D : Found)
      Out += std::to_string(static_cast<int>(D.Kind)) + (D.Part ? " part " : " block ") +
             ToUtf8(D.Name) + ";";
    return Out;
  }
};

TEST_F(CipherDoubtLoad, EachFormNamesWhatDidNotFitTheSwitch) {
  const Bytes Sealed = SealedAsItLooks("right", "Session_Id=S-1&Message_Type=1");
  const Bytes Sealed_Digit = SealedAsItLooks("right", "1");
  const Bytes Plain = B("Session_Id=S-1&Message_Type=1");
  const Bytes Multipart_B = test::TMultipartBody().Part("b", Sealed).Close();
  const Bytes Multipart_Plain_B = test::TMultipartBody().Part("b", Plain).Close();
  const Bytes Short_Names = test::TMultipartBody()
                                .Part("SA", SealedAsItLooks("right", "S-1"))
                                .Part("MT", Sealed_Digit)
                                .Part("DT", Sealed)
                                .Close();
  const Bytes Plain_Short_Names = test::TMultipartBody()
                                      .Part("SA", Repeat("0123456789ABCDEF", 4))
                                      .Part("MT", "1")
                                      .Part("DT", Sealed)  // Data is any bytes
                                      .Close();
  const TNameValueList None;
  const struct {
    const char* name;
    const char* password;
    bool crypto;
    const char* uri;
    TNameValueList params;
    const Bytes* body;
    const char* said;
  } cases[] = {
      {"query block, cipher off", "", false, "GET / HTTP/1.1", Block(u"b", Sealed), nullptr,
       "0 block b;"},
      {"form block, cipher off", "", false, "POST / HTTP/1.1", Block(u"b_urlencoded", Sealed),
       nullptr, "0 block b_urlencoded;"},
      {"multipart block, cipher off", "", false, "POST / HTTP/1.1", None, &Multipart_B,
       "0 part b;"},
      {"multipart parts, cipher off; Data is not judged", "", false, "POST / HTTP/1.1", None,
       &Short_Names, "0 part SA;0 part MT;"},
      {"query block, wrong password", "wrong", true, "GET / HTTP/1.1", Block(u"b", Sealed), nullptr,
       "2 block b;"},
      {"form block, wrong password", "wrong", true, "POST / HTTP/1.1",
       Block(u"b_urlencoded", Sealed), nullptr, "2 block b_urlencoded;"},
      {"multipart parts, wrong password", "wrong", true, "POST / HTTP/1.1", None, &Short_Names,
       "2 part SA;2 part MT;2 part DT;"},
      {"query block sent plain, cipher on", "right", true, "GET / HTTP/1.1", Block(u"b", Plain),
       nullptr, "1 block b;"},
      {"multipart block sent plain, cipher on", "right", true, "POST / HTTP/1.1", None,
       &Multipart_Plain_B, "1 part b;"},
      {"short parts sent plain, cipher on", "right", true, "POST / HTTP/1.1", None,
       &Plain_Short_Names, "1 part SA;1 part MT;"},
      {"right password", "right", true, "POST / HTTP/1.1", None, &Short_Names, ""},
      {"plain query block, cipher off", "", false, "GET / HTTP/1.1", Block(u"b", Plain), nullptr,
       ""},
      {"plain multipart, cipher off", "", false, "POST / HTTP/1.1", None, &Plain_Short_Names, ""},
      {"an empty block, cipher off", "", false, "GET / HTTP/1.1", Block(u"b", B("")), nullptr, ""},
      {"an empty block, cipher on", "right", true, "GET / HTTP/1.1", Block(u"b", B("")), nullptr,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Said(Doubts(FromUtf8(c.password), c.crypto, FromUtf8(c.uri), c.params, c.body)),
              c.said);
  }
}

// Field names are read as decoding reads them: under the operators' locale too, a plain
// block naming its fields is no doubt, and an enciphered one still is.
TEST_F(CipherDoubtLoad, TheTurkishLocaleTellsTheSameBlocksApart) {
  test::TTurkishLocale Turkish;
  if (!Turkish.Active()) GTEST_SKIP() << "tr_TR.UTF-8 cannot be made here";
  // The key TPortico derives from the password's bytes in the code page.
  const Bytes Sealed = Encipher(KeyFromPassword(u"şifre"), B("Session_Id=S-1"));
  EXPECT_EQ(Said(Doubts(u"", false, u"GET / HTTP/1.1", Block(u"b", Sealed))), "0 block b;");
  EXPECT_EQ(Said(Doubts(u"şifre", true, u"GET / HTTP/1.1", Block(u"b", Sealed))), "");
  EXPECT_EQ(Said(Doubts(u"şifre", true, u"get / HTTP/1.1",
                        Block(u"b", B("session_id=S-1&Card_Id=42&Reader_Num=1")))),
            "1 block b;");
}

}  // namespace
}  // namespace portico
