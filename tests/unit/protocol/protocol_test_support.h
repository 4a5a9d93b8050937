// Small helpers shared by the protocol library's tests: literals as Text and Bytes,
// request parameter lists, enciphering with the library's own cipher, and multipart
// bodies put together part by part.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/cipher.h"
#include "protocol/name_value_list.h"
#include "protocol/text.h"

namespace portico::test {

// UTF-8 source text as Text.
inline Text T(std::string_view Utf8) { return FromUtf8(Utf8); }

// The bytes of a literal, as they stand.
inline Bytes B(std::string_view Raw) { return Bytes(Raw.begin(), Raw.end()); }

inline std::string AsString(const Bytes& Data) { return std::string(Data.begin(), Data.end()); }

// A request parameter list of whole lines ("name=value", or a line without "=").
inline TNameValueList Lines(std::initializer_list<std::string_view> Utf8Lines) {
  TNameValueList List;
  for (std::string_view Line : Utf8Lines) List.Add(T(Line));
  return List;
}

inline std::uint64_t KeyOf(std::string_view PasswordBytes) {
  std::uint64_t Key = 0;
  std::uint64_t Further = 0;
  Get_Password(reinterpret_cast<const std::uint8_t*>(PasswordBytes.data()),
               static_cast<std::int32_t>(PasswordBytes.size()), 0, 0, Key, Further);
  return Key;
}

inline Bytes Encipher(std::uint64_t Key, const Bytes& Plain) {
  Bytes Out;
  std::int32_t Count = 0;
  Crypto(Key, Plain, static_cast<std::int32_t>(Plain.size()), Out, Count);
  Out.resize(static_cast<std::size_t>(Count));
  return Out;
}

inline Bytes Decipher(std::uint64_t Key, const Bytes& Enciphered) {
  Bytes Out;
  std::int32_t Count = 0;
  Decrypto(Key, Enciphered, static_cast<std::int32_t>(Enciphered.size()), Out, Count);
  return Out;
}

// A multipart body in the form browsers and curl send: "--" + boundary lines, one
// Content-Disposition header per part, values as raw bytes, and the closing line.
class TMultipartBody {
 public:
  explicit TMultipartBody(std::string Boundary = "----PorticoBoundary7MA4YWxk")
      : FBoundary(std::move(Boundary)) {}

  TMultipartBody& Part(std::string_view Name, const Bytes& Value) {
    Append("--" + FBoundary + "\r\n");
    Append("Content-Disposition: form-data; name=\"" + std::string(Name) + "\"\r\n\r\n");
    FBody.insert(FBody.end(), Value.begin(), Value.end());
    Append("\r\n");
    return *this;
  }
  TMultipartBody& Part(std::string_view Name, std::string_view Value) {
    return Part(Name, B(Value));
  }
  TMultipartBody& Raw(std::string_view Bytes_) {
    Append(Bytes_);
    return *this;
  }
  Bytes Close() const {
    Bytes Body = FBody;
    const std::string End = "--" + FBoundary + "--\r\n";
    Body.insert(Body.end(), End.begin(), End.end());
    return Body;
  }
  const Bytes& Unclosed() const { return FBody; }

 private:
  void Append(std::string_view S) { FBody.insert(FBody.end(), S.begin(), S.end()); }

  std::string FBoundary;
  Bytes FBody;
};

}  // namespace portico::test
