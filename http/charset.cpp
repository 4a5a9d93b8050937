#include "http/charset.h"

#include "text/iconv_handle.h"
#include "text/text.h"

#include <cerrno>
#include <memory>
#include <string>

namespace portico::http {

bool IsUtf8Charset(std::string_view Charset) {
  if (Charset.empty()) return true;
  const std::string Lower = AsciiLowerCase(Charset);
  return Lower == "utf-8" || Lower == "utf8";
}

std::u16string DecodeCharset(std::string_view Bytes, std::string_view Charset) {
  std::u16string Out;
  if (Bytes.empty()) return Out;
  const bool Utf8 = IsUtf8Charset(Charset);
  // Device parameters are nearly always ASCII, which UTF-8 maps one to one: no converter.
  if (Utf8 && IsAscii(Bytes)) {
    Out.resize(Bytes.size());
    WidenLatin1(Bytes, Out.data());
    return Out;
  }
  // Opening a converter costs far more than decoding a parameter: keep the last one of
  // each thread.
  thread_local std::string CachedName;
  thread_local std::unique_ptr<TIconvHandle> Cached;
  const std::string Name = Utf8 ? std::string("UTF-8") : std::string(Charset);
  if (!Cached || CachedName != Name) {
    auto Opened = std::make_unique<TIconvHandle>("UTF-16LE", Name.c_str());
    if (!Opened->Valid()) return DecodeCharset(Bytes, "UTF-8");
    Cached = std::move(Opened);
    CachedName = Name;
  }
  const TIconvHandle& Converter = *Cached;
  Converter.Reset();

  std::string Buffer(Bytes.size() * 4 + 16, '\0');
  char* In = const_cast<char*>(Bytes.data());
  std::size_t InLeft = Bytes.size();
  char* OutP = Buffer.data();
  std::size_t OutLeft = Buffer.size();
  auto Flush = [&] {
    const std::size_t Produced = Buffer.size() - OutLeft;
    for (std::size_t i = 0; i + 1 < Produced; i += 2)
      Out += static_cast<char16_t>(static_cast<unsigned char>(Buffer[i]) |
                                   (static_cast<unsigned char>(Buffer[i + 1]) << 8));
    OutP = Buffer.data();
    OutLeft = Buffer.size();
  };
  while (InLeft > 0) {
    const std::size_t Rc = iconv(Converter.Get(), &In, &InLeft, &OutP, &OutLeft);
    if (Rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      Flush();
      continue;
    }
    // EILSEQ or EINVAL: one byte that cannot start a character here.
    Flush();
    Out += u'\uFFFD';
    ++In;
    --InLeft;
    Converter.Reset();
  }
  Flush();
  return Out;
}

}  // namespace portico::http
