#include "protocol/cipher_doubt.h"

#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"
#include "protocol/vocabulary.h"
#include "text/hex_text.h"

#include <algorithm>

namespace portico {

std::size_t ShortestEnciphered() {
  // The cipher adds what it needs (a nonce, a tag, padding) to every text: enciphering
  // nothing shows how much, whichever implementation is linked. A floor keeps a cipher
  // that writes nothing for nothing from making every short value suspect.
  static const std::size_t Shortest = [] {
    Bytes Output;
    std::int32_t Count = 0;
    Crypto(0, Bytes(), 0, Output, Count);
    return std::max<std::size_t>(Count > 0 ? static_cast<std::size_t>(Count) : 0, 8);
  }();
  return Shortest;
}

bool LooksEnciphered(ByteView Sent) {
  const std::size_t Shortest = ShortestEnciphered();
  if (Sent.size() < Shortest) return false;
  const bool All_Hex =
      std::all_of(Sent.begin(), Sent.end(), [](std::uint8_t B) { return HexDigitValue(B) >= 0; });
  if (All_Hex) return Sent.size() % 2 == 0 && Sent.size() / 2 >= Shortest;
  return std::any_of(Sent.begin(), Sent.end(), [](std::uint8_t B) {
    return (B < 0x20 && B != '\t' && B != '\n' && B != '\r') || B == 0x7F;
  });
}

bool NamesAField(TextView Block_Text) {
  std::size_t Start = 0;
  while (Start <= Block_Text.size()) {
    const std::size_t Amp = Block_Text.find(u'&', Start);
    const TextView Item =
        Block_Text.substr(Start, Amp == TextView::npos ? TextView::npos : Amp - Start);
    if (const std::size_t Eq = Item.find(u'=');
        Eq != TextView::npos && LongNameIndex(Item.substr(0, Eq)) >= 0)
      return true;
    if (Amp == TextView::npos) break;
    Start = Amp + 1;
  }
  return false;
}

bool NamesAField(ByteView Block) {
  return NamesAField(AnsiBytesToText(Block.data(), Block.size()));
}

}  // namespace portico
