// Small helpers shared by the protocol library's tests: literals as Text and Bytes,
// request parameter lists, enciphering with the library's own cipher, and multipart
// bodies put together part by part.
#pragma once

#include "protocol/cipher.h"
#include "protocol/http_params.h"
#include "protocol/log_time.h"
#include "protocol/name_value_list.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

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

// The card read that the loading tests send in every form: session "S-77", a read-card
// message from reader 3 of 2, card FEDCBA9876543210, log time 2023-02-03 14:05:06, three
// zone numbers 7/50/3 with the list enabled, sensor bits 63 and 57, a 800x480 GLCD.
// Data differs between the forms, so the caller names it.
inline void ExpectCardRecord(const THttpParams& P, const Bytes& Data) {
  EXPECT_EQ(P.Session_Id, u"S-77");
  EXPECT_EQ(P.Message_Type, hmtRead_Card);
  EXPECT_EQ(P.Completed_Type, hctUser_Updated);
  EXPECT_EQ(P.Process_Id, 4294967295U);
  EXPECT_EQ(P.Device_Id, 12U);
  EXPECT_EQ(P.Reader_Num, 3);
  EXPECT_EQ(P.Reader_Count, 2);
  EXPECT_EQ(P.Card_Id, 0xFEDCBA9876543210ULL);
  EXPECT_EQ(P.Password, -5);
  EXPECT_EQ(P.Registration_Number, 99);
  EXPECT_EQ(P.User_Count, 18446744073709551615ULL);
  EXPECT_EQ(P.Log_Count, 7U);
  EXPECT_EQ(P.Log_Event, pleDoorExitButton);
  EXPECT_EQ(P.Log_Time, ParseLogTime(u"2023-02-03 14:05:06"));
  EXPECT_EQ(P.Data_Count, 3);
  EXPECT_EQ(P.Data, Data);
  EXPECT_TRUE(P.Access_Zones.Enable());
  EXPECT_EQ(P.Access_Zones.Zones(0).Group_Id, 7U);
  EXPECT_EQ(P.Access_Zones.Zones(0).Capacity, 50U);
  EXPECT_EQ(P.Access_Zones.Zones(0).AccessCount, 3U);
  EXPECT_TRUE(P.Sensors.EmergencyExit);
  EXPECT_TRUE(P.Sensors.Readers[0].Sensor1);
  EXPECT_EQ(P.Screen.Model, smGLCD);
  EXPECT_EQ(P.Screen.Width, 800U);
  EXPECT_EQ(P.Screen.Height, 480U);
}

}  // namespace portico::test
