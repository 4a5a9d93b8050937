/*
 * Checks the reply going out and the test of a session number. Add_Command collects commands,
 * Get_Response sets them between a session line and braces, and Get_Sent_Data makes the text to
 * send: lines ending in CR LF, or upper-case hex of the enciphered bytes when the cipher is on.
 * The session id is read while the reply is built, so it may be set or changed up to then. The
 * other tests cover the hex and byte array helpers and the rule that ties the two halves of a
 * session number together.
 */
#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"
#include "protocol/portico.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace portico {
namespace {

std::vector<Text> Lines(const TNameValueList& L) { return L.Lines(); }

TEST(ReplyEnvelope, WrapsCommandsBetweenSessionLineAndBraces) {
  TPortico P(u"pw", false);
  EXPECT_EQ(Lines(P.Get_Response()), (std::vector<Text>{u"<Session_Id></>", u"{", u"}"}));
  EXPECT_EQ(P.Get_Sent_Data(), u"<Session_Id></>\r\n{\r\n}\r\n");

  // Set after a reply has already been built: the next one must take the new id and commands.
  // Empty and repeated commands keep their places.
  P.Params.Session_Id = u"AB";
  P.Add_Command(u"x");
  P.Add_Command(u"");
  P.Add_Command(u"x");
  const std::vector<Text> Expected = {u"<Session_Id>AB</>", u"{", u"x", u"", u"x", u"}"};
  EXPECT_EQ(Lines(P.Get_Response()), Expected);
  EXPECT_EQ(Lines(P.Get_Response()), Expected) << "building twice must not repeat lines";
  // Because the reference leads to the object's own list, a caller holding it sees the next build
  // there; copy the lines to keep them.
  EXPECT_EQ(&P.Get_Response(), &P.Response) << "the object's own list is returned";
}

TEST(ReplyEnvelope, PlainTextCountsTwoCharactersPerLineBreak) {
  TPortico P(u"", false);
  P.Params.Session_Id = u"AB";
  P.Add_Command(u"1");
  P.Add_Command(u"2");
  const Text Sent = P.Get_Sent_Data();
  // The five lines hold 17 + 1 + 1 + 1 + 1 = 21 characters, and five breaks of two add 10.
  EXPECT_EQ(Sent.size(), 31u);
  EXPECT_EQ(Sent, u"<Session_Id>AB</>\r\n{\r\n1\r\n2\r\n}\r\n");
  // A break inside a command is passed on as it is, without being escaped or doubled.
  P.Add_Command(u"3 with\r\nbreak");
  EXPECT_EQ(P.Get_Sent_Data(), u"<Session_Id>AB</>\r\n{\r\n1\r\n2\r\n3 with\r\nbreak\r\n}\r\n");
}

TEST(ReplyEnvelope, EncipheredTextIsHexOfTheCipherAndDeciphersBack) {
  TPortico P(u"şifre", true);
  P.Params.Session_Id = u"S-ğ";
  P.Add_Command(u"OPEN 1");
  const Text Hex = P.Get_Sent_Data();
  ASSERT_EQ(Hex.size() % 2, 0u);
  Bytes Cipher;
  // Two digits make a byte, the high one first: "4F" gives 4 * 16 + 15 = 79. The even length
  // asserted above keeps Hex[i + 1] within the text.
  for (std::size_t i = 0; i < Hex.size(); i += 2) {
    auto Digit = [](char16_t C) -> int {
      if (C >= u'0' && C <= u'9') return C - u'0';
      if (C >= u'A' && C <= u'F') return C - u'A' + 10;
      ADD_FAILURE() << "not an upper-case hex digit: " << static_cast<int>(C);
      return 0;
    };
    Cipher.push_back(static_cast<std::uint8_t>(Digit(Hex[i]) * 16 + Digit(Hex[i + 1])));
  }
  Bytes Plain;
  std::int32_t Count = 0;
  Decrypto(P.Password, Cipher, static_cast<std::int32_t>(Cipher.size()), Plain, Count);
  // All of Plain is compared, so padding left over from the cipher would fail the test.
  EXPECT_EQ(AnsiBytesToText(Plain), u"<Session_Id>S-ğ</>\r\n{\r\nOPEN 1\r\n}\r\n");
}

TEST(ReplyEnvelope, ToStringHexHonoursLenWithinTheArray) {
  const Bytes B = {0x00, 0xAB, 0x0F};
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t len;
    const char16_t* hex;
  } cases[] = {
      {"zero means all", B, 0, u"00AB0F"},
      {"a prefix", B, 2, u"00AB"},
      {"negative gives nothing", B, -1, u""},
      {"empty array", {}, 0, u""},
      {"beyond the array stops at its end", B, 10, u"00AB0F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TPortico::ToStringHex(c.bytes, c.len), c.hex);
  }
}

TEST(ReplyEnvelope, AddBytesAppendsAndGivesTheLength) {
  Bytes B;
  EXPECT_EQ(TPortico::AddBytes(B, {}), 0);
  EXPECT_EQ(TPortico::AddBytes(B, {7}), 1);
  // The result is the length of the whole array after appending, not the number of bytes added:
  // two bytes onto one give 3.
  EXPECT_EQ(TPortico::AddBytes(B, {8, 9}), 3);
  EXPECT_EQ(B, (Bytes{7, 8, 9}));
  EXPECT_EQ(TPortico::AddBytes(B, {}), 3);
}

// With the low bytes numbered from the lowest, the high half from its top byte down must be 0^2,
// 1^3, 2^3 and 0^1. For 0x44332211 these are 0x22, 0x66, 0x77 and 0x33, so 0x2266773344332211 is
// valid. Zero would satisfy the rule and is refused separately.
TEST(SessionCheck, HighHalfMustBeTheXorOfLowBytes) {
  const TPortico P(u"", false);
  struct Case {
    const char* name;
    std::uint64_t value;
    bool valid;
  } cases[] = {
      {"zero is invalid although it fits the rule", 0, false},
      {"low half zero, high half not", 0x0100000000000000ULL, false},
      {"lowest byte repeated in lowest and highest high byte", 0x5A00005A0000005AULL, true},
      {"lowest byte repeated only in lowest high byte", 0x0000005A0000005AULL, false},
      {"all four low bytes",
       0x0000000000000000ULL | (0x11ULL ^ 0x33ULL) << 56 | (0x22ULL ^ 0x44ULL) << 48 |
           (0x33ULL ^ 0x44ULL) << 40 | (0x11ULL ^ 0x22ULL) << 32 | 0x44332211ULL,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(P.Is_Session_Valid(c.value), c.valid);
  }
}

TEST(SessionCheck, EverySingleBitFlipOfAValidValueIsInvalid) {
  const TPortico P(u"", false);
  const std::uint64_t Valid = (0x11ULL ^ 0x33ULL) << 56 | (0x22ULL ^ 0x44ULL) << 48 |
                              (0x33ULL ^ 0x44ULL) << 40 | (0x11ULL ^ 0x22ULL) << 32 | 0x44332211ULL;
  ASSERT_TRUE(P.Is_Session_Valid(Valid));
  // A flipped high bit spoils one of the XOR bytes. A flipped low bit changes the two that its
  // byte enters, while the stored high half stays as it was.
  for (int Bit = 0; Bit < 64; ++Bit) {
    SCOPED_TRACE(Bit);
    EXPECT_FALSE(P.Is_Session_Valid(Valid ^ (1ULL << Bit)));
  }
}

}  // namespace
}  // namespace portico
