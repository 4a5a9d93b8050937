#include "protocol/cipher_key.h"

#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"

namespace portico {

std::uint64_t KeyFromPassword(TextView Password) {
  const Bytes Password_Bytes = TextToAnsiBytes(Password);
  std::uint64_t Key = 0;
  std::uint64_t Unused = 0;
  Get_Password(Password_Bytes.data(), static_cast<std::int32_t>(Password_Bytes.size()), 0, 0, Key,
               Unused);
  return Key;
}

}  // namespace portico
