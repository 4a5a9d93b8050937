// libsodium stand-in for the device maker's cipher.
//
// Key:    the first 8 bytes (little-endian) of BLAKE2b-128 of the password bytes, keyed
//         with a fixed domain tag.
// Cipher: XChaCha20-Poly1305 (IETF AEAD, no associated data) under a 32-byte subkey,
//         BLAKE2b-256 of the key's 8 little-endian bytes keyed with a second tag.
// Block:  24-byte random nonce, cipher text, 16-byte tag.
#include "protocol/cipher.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace portico {
namespace {

// The tag keys the hash in Get_Password and is padded with zeros to fill all 32 bytes. Changing
// any byte of it gives every password a different key, so blocks made under the old keys can no
// longer be deciphered.
constexpr std::array<unsigned char, 32> KeyTag = {
    'P', 'o', 'r', 't', 'i', 'c', 'o', '.', 'c', 'i', 'p', 'h', 'e', 'r', '.', 'k',
    'e', 'y', '.', 'v', '1', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0};
// It differs from KeyTag so that the two hashes stay separate functions, even for equal input
// bytes.
constexpr std::array<unsigned char, 32> SubkeyTag = {
    'P', 'o', 'r', 't', 'i', 'c', 'o', '.', 'c', 'i', 'p', 'h', 'e', 'r', '.', 's',
    'u', 'b', 'k', 'e', 'y', '.', 'v', '1', 0,   0,   0,   0,   0,   0,   0,   0};

// With a nonce of 24 bytes and a tag of 16, a block is 40 bytes longer than its plain text.
constexpr std::size_t NonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t TagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// The static local runs sodium_init once, even when several threads arrive together. A result of 1
// means that the library was already initialised, so only negative values count as failure.
void EnsureSodium() {
  static const int Ready = sodium_init();
  if (Ready < 0) throw std::runtime_error("libsodium could not be initialised");
}

using TSubkey = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

TSubkey DeriveSubkey(std::uint64_t Key) {
  std::array<unsigned char, 8> KeyBytes{};
  // Shifting, rather than copying memory, fixes the byte order on every host: key 0x0102 gives the
  // bytes 02 01 00 00 00 00 00 00.
  for (std::size_t i = 0; i < 8; ++i) KeyBytes[i] = static_cast<unsigned char>(Key >> (8 * i));
  TSubkey Subkey{};
  crypto_generichash(Subkey.data(), Subkey.size(), KeyBytes.data(), KeyBytes.size(),
                     SubkeyTag.data(), SubkeyTag.size());
  // sodium_memzero is used because the compiler may drop a plain memset on an array that is not
  // read again.
  sodium_memzero(KeyBytes.data(), KeyBytes.size());
  return Subkey;
}

// The count comes from the caller as a signed number: -5 gives 0, and 100 with 30 bytes available
// gives 30.
std::size_t ClampCount(std::int32_t Count, std::size_t Available) {
  return Count <= 0 ? 0 : std::min(static_cast<std::size_t>(Count), Available);
}

}  // namespace

void Get_Password(const std::uint8_t* Password_Bytes, std::int32_t Count, std::int32_t,
                  std::int32_t, std::uint64_t& Key, std::uint64_t& Further) {
  EnsureSodium();
  std::array<unsigned char, crypto_generichash_BYTES_MIN> Digest{};
  // A null pointer or a count of 0 or less hashes the empty message, which still yields a key.
  const std::size_t Length =
      Password_Bytes == nullptr || Count <= 0 ? 0 : static_cast<std::size_t>(Count);
  crypto_generichash(Digest.data(), Digest.size(), Password_Bytes, Length, KeyTag.data(),
                     KeyTag.size());
  // The loop only sets bits, so whatever the caller left in Key must be cleared first.
  Key = 0;
  for (std::size_t i = 0; i < 8; ++i) Key |= static_cast<std::uint64_t>(Digest[i]) << (8 * i);
  Further = 0;
  sodium_memzero(Digest.data(), Digest.size());
}

void Crypto(std::uint64_t Key, const Bytes& Plain, std::int32_t Count, Bytes& Output,
            std::int32_t& Output_Count) {
  EnsureSodium();
  const std::size_t PlainCount = ClampCount(Count, Plain.size());
  Bytes Result(NonceBytes + PlainCount + TagBytes);
  // A fresh nonce for each call makes equal plain texts under one key give different blocks. It is
  // stored in front because Decrypto needs it again.
  randombytes_buf(Result.data(), NonceBytes);
  TSubkey Subkey = DeriveSubkey(Key);
  unsigned long long CipherLength = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(Result.data() + NonceBytes, &CipherLength,
                                             Plain.data(), PlainCount, nullptr, 0, nullptr,
                                             Result.data(), Subkey.data());
  sodium_memzero(Subkey.data(), Subkey.size());
  Result.resize(NonceBytes + CipherLength);
  // Output is replaced only after Plain has been read, so both may be the same array.
  Output = std::move(Result);
  Output_Count = static_cast<std::int32_t>(Output.size());
}

void Decrypto(std::uint64_t Key, const Bytes& Enciphered, std::int32_t Count, Bytes& Output,
              std::int32_t& Output_Count) {
  EnsureSodium();
  // Output may alias Enciphered: everything is read before Output is replaced.
  const std::size_t InCount = ClampCount(Count, Enciphered.size());
  Bytes Plain;
  // A shorter input cannot hold a nonce and a tag, and the subtraction below would wrap around. At
  // exactly 40 bytes the plain text is empty, but the tag is still checked.
  if (InCount >= NonceBytes + TagBytes) {
    Plain.resize(InCount - NonceBytes - TagBytes);
    TSubkey Subkey = DeriveSubkey(Key);
    unsigned long long PlainLength = 0;
    const int Rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        Plain.data(), &PlainLength, nullptr, Enciphered.data() + NonceBytes, InCount - NonceBytes,
        nullptr, 0, Enciphered.data(), Subkey.data());
    sodium_memzero(Subkey.data(), Subkey.size());
    // A wrong key or a changed byte makes the tag check fail, and then no bytes are handed out.
    if (Rc != 0) {
      Plain.clear();
    } else {
      Plain.resize(PlainLength);
    }
  }
  Output = std::move(Plain);
  Output_Count = static_cast<std::int32_t>(Output.size());
}

}  // namespace portico
