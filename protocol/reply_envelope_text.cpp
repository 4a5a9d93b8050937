#include "protocol/reply_envelope_text.h"

#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"
#include "protocol/cipher_key.h"
#include "text/hex_text.h"
#include "text/shown_text.h"

namespace portico {
namespace {

constexpr TextView Session_Open = u"<Session_Id>";
constexpr TextView Session_Close = u"</>";

}  // namespace

std::optional<TReplyEnvelope> ReadReplyEnvelope(TextView Reply_Text) {
  std::vector<TextView> Lines;
  while (!Reply_Text.empty()) {
    const std::size_t End = Reply_Text.find(u'\n');
    // Every line of an envelope ends with a line break, the last one included.
    if (End == TextView::npos) return std::nullopt;
    TextView Line = Reply_Text.substr(0, End);
    if (Line.ends_with(u'\r')) Line.remove_suffix(1);
    Lines.push_back(Line);
    Reply_Text.remove_prefix(End + 1);
  }
  if (Lines.size() < 3 || Lines[1] != u"{" || Lines.back() != u"}") return std::nullopt;
  const TextView Session = Lines.front();
  if (!Session.starts_with(Session_Open) || !Session.ends_with(Session_Close) ||
      Session.size() < Session_Open.size() + Session_Close.size())
    return std::nullopt;
  TReplyEnvelope Envelope;
  Envelope.Session_Id = Text(Session.substr(
      Session_Open.size(), Session.size() - Session_Open.size() - Session_Close.size()));
  for (std::size_t i = 2; i + 1 < Lines.size(); ++i) Envelope.Commands.emplace_back(Lines[i]);
  return Envelope;
}

std::string ShowReplyCommands(const TReplyEnvelope& Envelope) {
  std::string Shown = "-- reply commands: " + std::to_string(Envelope.Commands.size()) + " --\n";
  for (const Text& Command : Envelope.Commands) Shown += ToUtf8(ShownInLog(Command)) + '\n';
  return Shown;
}

std::optional<Text> DecipherReply(TextView Hex, std::uint64_t Key) {
  while (!Hex.empty() && (Hex.back() == u'\r' || Hex.back() == u'\n')) Hex.remove_suffix(1);
  if (Hex.empty()) return std::nullopt;
  const std::optional<Bytes> Cipher = HexTextToBytes(Hex);
  if (!Cipher) return std::nullopt;
  Bytes Plain;
  std::int32_t Count = 0;
  Decrypto(Key, *Cipher, static_cast<std::int32_t>(Cipher->size()), Plain, Count);
  if (Count <= 0) return std::nullopt;
  return AnsiBytesToText(Plain);
}

std::optional<Text> DecipherReply(std::string_view Body, TextView Password) {
  // The key a server derives from the same password.
  return DecipherReply(AsciiToText(Body), KeyFromPassword(Password));
}

}  // namespace portico
