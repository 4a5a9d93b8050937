#include "protocol/cipher_key.h"

#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"

namespace portico {

std::uint64_t KeyFromPassword(TextView Password) {
  // Every request derives the key of the same password, so each thread keeps the last one
  // (with the code page its bytes came from).
  struct TLastKey {
    Text Password;
    std::uint64_t Code_Page = 0;
    std::uint64_t Key = 0;
    bool Valid = false;
  };
  thread_local TLastKey Last;
  const std::uint64_t Code_Page = AnsiCodePageGeneration();
  if (Last.Valid && Last.Code_Page == Code_Page && Last.Password == Password) return Last.Key;

  const Bytes Password_Bytes = TextToAnsiBytes(Password);
  std::uint64_t Key = 0;
  std::uint64_t Unused = 0;
  Get_Password(Password_Bytes.data(), static_cast<std::int32_t>(Password_Bytes.size()), 0, 0, Key,
               Unused);
  Last = {Text(Password), Code_Page, Key, true};
  return Key;
}

}  // namespace portico
