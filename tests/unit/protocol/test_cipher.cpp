/*
 * Checks key derivation from a password and the enciphering of byte blocks under that key.
 * Get_Password or KeyFromPassword yields a 64-bit key, Crypto wraps plain bytes in a nonce and a
 * tag, and Decrypto gives the bytes back or, when the block does not verify, an empty array and a
 * count of zero. The tests also fix how the count argument limits what is read and that input and
 * output may be the same array.
 */
#include "protocol/cipher.h"
#include "protocol/cipher_key.h"
#include "protocol/portico.h"
#include "protocol_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace portico {
namespace {

using test::B;
using test::Decipher;
using test::Encipher;
using test::KeyOf;

// Our block layout: a 24-byte nonce, the cipher text, a 16-byte tag.
constexpr std::size_t Overhead = 24 + 16;

// Seven passwords must leave seven entries in the set, so a collision lowers the size. The near
// misses cover letter case, a trailing space, a missing last letter and a byte above 127.
TEST(Cipher, KeyIsDeterministicAndDiffersPerPassword) {
  EXPECT_EQ(KeyOf("secret"), KeyOf("secret"));
  std::set<std::uint64_t> Keys;
  for (const char* Password : {"", "secret", "Secret", "secret ", "secre", "1234", "\xFD"})
    Keys.insert(KeyOf(Password));
  EXPECT_EQ(Keys.size(), 7U);
}

TEST(Cipher, KeyIsWrittenForTheEmptyPasswordAndOnlyCountBytesAreRead) {
  // Starts from arbitrary values, so a call that returned early for the empty password and left
  // Key alone would be noticed.
  std::uint64_t Key = 0x1234;
  std::uint64_t Further = 0x5678;
  Get_Password(nullptr, 0, 0, 0, Key, Further);
  EXPECT_EQ(Key, KeyOf(""));
  const std::string Longer = "secretXYZ";
  Get_Password(reinterpret_cast<const std::uint8_t*>(Longer.data()), 6, 0, 0, Key, Further);
  EXPECT_EQ(Key, KeyOf("secret"));
}

// The text goes through the code page before hashing, so the same password gives another key under
// a page that maps its letters to other bytes. In the literal, the hex escape ends at 'i', which
// is no hex digit.
TEST(Cipher, KeyFromPasswordHashesTheTextInTheCodePage) {
  // Windows-1254, the default: "ş" is the byte 0xFE.
  EXPECT_EQ(KeyFromPassword(u"\u015Fifre"), KeyOf("\xFEifre"));
  EXPECT_EQ(KeyFromPassword(u""), KeyOf(""));
  EXPECT_EQ(KeyFromPassword(u"door secret"), TPortico(u"door secret", true).Password);
}

TEST(Cipher, DecryptoUndoesCryptoForEveryLength) {
  const std::uint64_t Key = KeyOf("device password");
  // Covers the empty input and both sides of 16 bytes. The output grows by exactly 40 bytes, so 17
  // plain bytes give 57.
  for (std::size_t Length : {0U, 1U, 15U, 16U, 17U, 64U, 1000U}) {
    SCOPED_TRACE(Length);
    Bytes Plain(Length);
    for (std::size_t i = 0; i < Length; ++i) Plain[i] = static_cast<std::uint8_t>(i * 37 + 5);
    Bytes Out;
    std::int32_t Count = -1;
    Crypto(Key, Plain, static_cast<std::int32_t>(Plain.size()), Out, Count);
    EXPECT_EQ(Out.size(), Overhead + Length);
    EXPECT_EQ(Count, static_cast<std::int32_t>(Out.size()));
    EXPECT_EQ(Decipher(Key, Out), Plain);
  }
}

TEST(Cipher, CryptoReadsOnlyCountBytes) {
  const std::uint64_t Key = KeyOf("k");
  const Bytes Plain = B("abcdef");
  Bytes Out;
  std::int32_t Count = 0;
  Crypto(Key, Plain, 3, Out, Count);
  EXPECT_EQ(Decipher(Key, Out), B("abc"));
  // A negative count acts as zero: the block holds just nonce and tag, 40 bytes, and deciphers to
  // nothing.
  Crypto(Key, Plain, -4, Out, Count);
  EXPECT_EQ(Count, static_cast<std::int32_t>(Overhead));
  EXPECT_EQ(Decipher(Key, Out), Bytes{});
}

// Two equal blocks would mean the nonce was reused, letting a listener see that the same message
// was sent twice.
TEST(Cipher, SamePlainTextEnciphersDifferentlyEachTime) {
  const std::uint64_t Key = KeyOf("k");
  EXPECT_NE(Encipher(Key, B("same")), Encipher(Key, B("same")));
}

TEST(Cipher, BlocksThatCannotBeDecipheredGiveNoBytes) {
  const std::uint64_t Key = KeyOf("right");
  const Bytes Good = Encipher(Key, B("Session_Id=7&Card_Id=42"));
  // Changes one bit in a copy. The plain text has 23 bytes, so the block has 63: offsets 0 to 23
  // are the nonce, 24 to 46 the cipher text and 47 to 62 the tag. Offsets 0, 30 and 62 therefore
  // hit one section each.
  auto Flipped = [&](std::size_t At) {
    Bytes Copy = Good;
    Copy[At] ^= 0x01;
    return Copy;
  };
  struct {
    const char* name;
    std::uint64_t key;
    Bytes block;
  } cases[] = {
      {"wrong key", KeyOf("wrong"), Good},
      {"nonce tampered", Key, Flipped(0)},
      {"cipher text tampered", Key, Flipped(30)},
      {"tag tampered", Key, Flipped(Good.size() - 1)},
      {"last byte cut off", Key, Bytes(Good.begin(), Good.end() - 1)},
      {"a byte appended", Key,
       [&] {
         Bytes Longer = Good;
         Longer.push_back(0);
         return Longer;
       }()},
      {"shorter than nonce and tag", Key, Bytes(Overhead - 1, 0xAB)},
      {"empty", Key, Bytes{}},
      {"plain text", Key, B("Session_Id=7&Card_Id=42&Message_Type=1&Reader_Num=1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand, so that a failing call which merely leaves its outputs alone does not
    // pass.
    Bytes Out = B("left over");
    std::int32_t Count = -1;
    Decrypto(c.key, c.block, static_cast<std::int32_t>(c.block.size()), Out, Count);
    EXPECT_TRUE(Out.empty());
    EXPECT_EQ(Count, 0);
  }
}

TEST(Cipher, DecryptoReadsOnlyCountBytes) {
  const std::uint64_t Key = KeyOf("k");
  Bytes Block = Encipher(Key, B("payload"));
  const std::int32_t Count = static_cast<std::int32_t>(Block.size());
  Block.insert(Block.end(), {'t', 'r', 'a', 'i', 'l'});
  Bytes Out;
  std::int32_t OutCount = 0;
  Decrypto(Key, Block, Count, Out, OutCount);
  EXPECT_EQ(Out, B("payload"));
  // A count beyond the array is held to the array.
  Decrypto(Key, Block, Count + 1000, Out, OutCount);
  // The count is cut to the array, which includes the five trailing bytes; these become part of
  // the block, so the tag no longer matches.
  EXPECT_TRUE(Out.empty());
}

TEST(Cipher, OutputMayBeTheInputArray) {
  const std::uint64_t Key = KeyOf("alias");
  const Bytes Plain = B("Card_Id=123456789&Message_Type=1");
  Bytes Block = Encipher(Key, Plain);
  std::int32_t Count = 0;
  Decrypto(Key, Block, static_cast<std::int32_t>(Block.size()), Block, Count);
  EXPECT_EQ(Block, Plain);
  EXPECT_EQ(Count, static_cast<std::int32_t>(Plain.size()));

  Bytes Tampered = Encipher(Key, Plain);
  // The block has 72 bytes, so the middle, offset 36, lies in the cipher text.
  Tampered[Tampered.size() / 2] ^= 0x80;
  Decrypto(Key, Tampered, static_cast<std::int32_t>(Tampered.size()), Tampered, Count);
  // Even in place, a failed call must clear the array, leaving neither the enciphered input nor
  // half-deciphered bytes for the caller.
  EXPECT_TRUE(Tampered.empty());
  EXPECT_EQ(Count, 0);

  Bytes Both = Plain;
  Crypto(Key, Both, static_cast<std::int32_t>(Both.size()), Both, Count);
  EXPECT_EQ(Both.size(), Overhead + Plain.size());
  EXPECT_EQ(Decipher(Key, Both), Plain);
}

}  // namespace
}  // namespace portico
