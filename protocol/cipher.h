// The device maker's cipher library, seen through its three operations. The build links
// one implementation of them: our libsodium stand-in (cipher_sodium.cpp) unless CMake's
// PORTICO_CIPHER_SOURCE names another source file or library.
#pragma once

#include "text/text.h"

#include <cstdint>

namespace portico {

// Derives the 64-bit key from the password's bytes (Count of them; none is valid). The
// two zero arguments and Further carry nothing that callers rely on. Key is written on
// every call.
void Get_Password(const std::uint8_t* Password_Bytes, std::int32_t Count, std::int32_t Zero1,
                  std::int32_t Zero2, std::uint64_t& Key, std::uint64_t& Further);

// Enciphers the first Count bytes of Plain under Key into Output, setting Output_Count
// to the number of bytes written (never more than Output's length).
void Crypto(std::uint64_t Key, const Bytes& Plain, std::int32_t Count, Bytes& Output,
            std::int32_t& Output_Count);

// Deciphers the first Count bytes of Enciphered under Key. Afterwards Output holds exactly
// the plain bytes and Output_Count equals its length; a block that cannot be deciphered
// gives no bytes. Output may be the very array that Enciphered refers to.
void Decrypto(std::uint64_t Key, const Bytes& Enciphered, std::int32_t Count, Bytes& Output,
              std::int32_t& Output_Count);

}  // namespace portico
