// The reply side of TPortico: the envelope around the host's commands, its plain or
// enciphered text, the session check and two byte-array helpers.
#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"
#include "protocol/portico.h"
#include "text/hex_text.h"

#include <algorithm>

namespace portico {

void TPortico::Add_Command(TextView Cmd) { CommandList.Add(Text(Cmd)); }

const TNameValueList& TPortico::Get_Response() {
  // Response is rebuilt from nothing, so a second call gives the same lines instead of a second
  // envelope; CommandList keeps its commands for that.
  Response.Clear();
  Text Session_Line(u"<Session_Id>");
  Session_Line.append(Params.Session_Id).append(u"</>");
  Response.Add(std::move(Session_Line));
  Response.Add(u"{");
  for (const TextView Command : CommandList.Store()) Response.Add(Command);
  Response.Add(u"}");
  return Response;
}

Text TPortico::Get_Sent_Data() {
  Text Plain = Get_Response().JoinedText();
  if (!Crypto_Enabled) return Plain;
  const Bytes Plain_Bytes = TextToAnsiBytes(Plain);
  Bytes Output;
  std::int32_t Output_Count = 0;
  Crypto(Password, Plain_Bytes, static_cast<std::int32_t>(Plain_Bytes.size()), Output,
         Output_Count);
  return ToStringHex(Output, Output_Count);
}

bool TPortico::Is_Session_Valid(std::uint64_t Value) const {
  // With all bytes zero the XORs below agree too, so 0 would pass the comparison and has to be
  // refused here.
  if (Value == 0) return false;
  auto Byte = [Value](int N) { return static_cast<std::uint32_t>((Value >> (8 * N)) & 0xFF); };
  const std::uint32_t L0 = Byte(0), L1 = Byte(1), L2 = Byte(2), L3 = Byte(3);
  // For low bytes L0 = 1, L1 = 2, L2 = 3 and L3 = 4 the pairs give 02, 06, 07 and 03 from the top
  // down, so 0x0206070304030201 is accepted.
  const std::uint32_t Expected_High =
      ((L0 ^ L2) << 24) | ((L1 ^ L3) << 16) | ((L2 ^ L3) << 8) | (L0 ^ L1);
  return static_cast<std::uint32_t>(Value >> 32) == Expected_High;
}

Text TPortico::ToStringHex(const Bytes& Bytes_, std::int32_t Len) {
  // The cap keeps the cast from turning a huge size into a negative Len, which the next line would
  // answer with an empty text.
  if (Len == 0) Len = static_cast<std::int32_t>(std::min<std::size_t>(Bytes_.size(), INT32_MAX));
  if (Len < 0) return {};
  return BytesToHexText(Bytes_.data(), std::min(Bytes_.size(), static_cast<std::size_t>(Len)));
}

std::int32_t TPortico::AddBytes(Bytes& Bytes_, const Bytes& Eklenen) {
  Bytes_.insert(Bytes_.end(), Eklenen.begin(), Eklenen.end());
  return static_cast<std::int32_t>(Bytes_.size());
}

}  // namespace portico
