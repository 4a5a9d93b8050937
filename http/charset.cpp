#include "http/charset.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <string>

namespace portico::http {
namespace {

// Owns one iconv conversion descriptor.
class TIconv {
 public:
  explicit TIconv(const std::string& From) : FCd(iconv_open("UTF-16LE", From.c_str())) {}
  ~TIconv() {
    if (Valid()) iconv_close(FCd);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return FCd; }

 private:
  iconv_t FCd;
};

bool IsUtf8Name(std::string_view Charset) {
  std::string Lower;
  for (char C : Charset) Lower += static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Lower.empty() || Lower == "utf-8" || Lower == "utf8";
}

}  // namespace

std::u16string DecodeCharset(std::string_view Bytes, std::string_view Charset) {
  std::u16string Out;
  if (Bytes.empty()) return Out;
  // Opening a converter costs far more than decoding a parameter: keep the last one of
  // each thread.
  thread_local std::string CachedName;
  thread_local std::unique_ptr<TIconv> Cached;
  const std::string Name = IsUtf8Name(Charset) ? std::string("UTF-8") : std::string(Charset);
  if (!Cached || CachedName != Name) {
    auto Opened = std::make_unique<TIconv>(Name);
    if (!Opened->Valid()) return DecodeCharset(Bytes, "UTF-8");
    Cached = std::move(Opened);
    CachedName = Name;
  }
  TIconv& Converter = *Cached;
  iconv(Converter.Get(), nullptr, nullptr, nullptr, nullptr);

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
    iconv(Converter.Get(), nullptr, nullptr, nullptr, nullptr);
  }
  Flush();
  return Out;
}

}  // namespace portico::http
