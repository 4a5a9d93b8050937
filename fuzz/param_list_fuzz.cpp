// Fuzz target: DecodeParamList on a block ("name=value&name=value..."), plain and
// through Decrypto.
//
// Input: one byte of mode, then the block's bytes.
//   bit 0: the block is deciphered as it stands (mostly fails authentication and gives
//          no bytes, which must read as an empty record);
//   bit 1: the block is first enciphered under the key, then decoded with deciphering on.
// Properties: decoding the same bytes twice gives the same record; a block enciphered
// and deciphered again decodes exactly as the plain block does.
#include "fuzz/fuzz_check.h"
#include "fuzz/record_text.h"
#include "protocol/cipher.h"
#include "protocol/portico.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

using namespace portico;
using portico::fuzz::FuzzCheck;

constexpr TextView Password = u"fuzz-password";

fuzz::TRecordText Decode(const Bytes& Block, bool Decipher) {
  TPortico Portico(Password, /*Crypto_Enable=*/true);
  Bytes Copy = Block;
  Portico.DecodeParamList(&Copy, /*Is_Block=*/true, Decipher, /*Collect_User_Params=*/false,
                          /*Assign_Fields=*/true);
  return fuzz::RecordText(std::move(Portico.Params));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  const std::uint8_t Mode = Data[0];
  const Bytes Block(Data + 1, Data + Size);

  const fuzz::TRecordText First = Decode(Block, (Mode & 1) != 0);
  FuzzCheck(First == Decode(Block, (Mode & 1) != 0), "decoding a block twice gives one record");

  if ((Mode & 2) != 0) {
    const TPortico Keyed(Password, true);
    Bytes Enciphered(Block.size() + 64);
    std::int32_t Count = 0;
    Crypto(Keyed.Password, Block, static_cast<std::int32_t>(Block.size()), Enciphered, Count);
    Enciphered.resize(static_cast<std::size_t>(Count));
    const fuzz::TRecordText Plain = (Mode & 1) != 0 ? Decode(Block, false) : First;
    FuzzCheck(Decode(Enciphered, true) == Plain,
              "an enciphered block decodes as the plain block does");
  }
  return 0;
}
