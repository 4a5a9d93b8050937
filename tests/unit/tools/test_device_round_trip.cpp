// A device request built by portico-device, read back by the decoding path of the server:
// every form, plain and enciphered, with values that exercise every conversion.
#include "app/core/record_json.h"
#include "app/core/request_decoding.h"
#include "http/capture_reader.h"
#include "tools/device/device_request_builder.h"
#include "tools/device/message_arguments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace portico::tools {
namespace {

struct TFormCase {
  TDeviceForm form;
  bool crypto;
};

// GoogleTest accepts only letters, digits and underscores in these names, so "multipart-block"
// becomes "multipart_block_plain" or "multipart_block_enciphered". The ending also keeps the two
// runs of one form apart, as names within a suite must be unique.
std::string Name(const testing::TestParamInfo<TFormCase>& Info) {
  std::string N(DeviceFormName(Info.param.form));
  for (char& C : N)
    if (C == '-') C = '_';
  return N + (Info.param.crypto ? "_enciphered" : "_plain");
}

// True for the forms that carry a block, whether bare, in a form or in a multipart body. These
// need the shorter Data value, since some bytes have no carrier in a block.
bool IsBlock(TDeviceForm F) {
  return F == TDeviceForm::Block || F == TDeviceForm::Form_Block ||
         F == TDeviceForm::Multipart_Block;
}

// Inside a block the server reads Data as the low 8 bits of each code-page character.
// Under Windows-1254 no byte other than "=" (which would end the value) gives 0x3D, and
// no byte gives the low bytes of the characters that 1254 puts where Latin-1 has others:
// its 0x80..0x9F punctuation (0x92 alone is reachable, through U+0192 at 0x83) and its
// Turkish letters at 0xD0, 0xDD, 0xDE, 0xF0, 0xFD and 0xFE.
const std::vector<int> NotInBlock1254 = {
    0x3D, 0x80, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x91, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9F, 0xD0, 0xDD, 0xDE, 0xF0, 0xFD, 0xFE};

// Spells each byte value once, in rising order, as two upper-case digits with the high half first:
// 0x2A gives "2A". Outside a block that is 256 bytes in 512 digits; in a block the 31 listed bytes
// are left out, which leaves 225 bytes in 450 digits. The same text is sent and then expected
// back, so the letter case matters.
std::string DataHex(bool Block) {
  std::string Hex;
  static constexpr char D[] = "0123456789ABCDEF";
  for (int B = 0; B < 256; ++B) {
    if (Block && std::find(NotInBlock1254.begin(), NotInBlock1254.end(), B) != NotInBlock1254.end())
      continue;
    Hex += D[B >> 4];
    Hex += D[B & 15];
  }
  return Hex;
}

// Builds "1", the enable flag, and 48 numbers, three for each of 16 zones. Number i is 1000 * i +
// 7, so no two are alike and a shifted one shows: i = 0 gives 7, i = 1 gives 1007. The last one is
// the largest unsigned 32-bit value instead.
std::string Zones() {
  std::string Z = "1";
  for (int i = 0; i < 48; ++i) {
    Z += ',';
    Z += std::to_string(i == 47 ? 4294967295ULL : 1000ULL * i + 7);
  }
  return Z;
}

// Treats Raw as a capture holding exactly one request, converts and decodes that request, and
// parses the JSON text of its parameters so that tests can compare by key. Password and Crypto
// must match what the builder used, or the fields do not come back.
nlohmann::ordered_json DecodeThroughServerPath(const std::string& Raw, const char16_t* Password,
                                               bool Crypto) {
  const http::TCaptureReadResult Read = http::ReadCapturedRequests(Raw);
  EXPECT_EQ(Read.Error, "");
  EXPECT_EQ(Read.Requests.size(), 1u);
  // EXPECT_EQ does not leave the function, so without this check a failed read would go on to
  // index an empty list.
  if (Read.Requests.size() != 1) return {};
  const auto Portico =
      app::DecodeRequest(http::ConvertRequest(Read.Requests[0].Request), Password, Crypto);
  return nlohmann::ordered_json::parse(app::RecordToJson(Portico->Params, true).Text);
}

class DeviceRoundTrip : public testing::TestWithParam<TFormCase> {};

// Sends all fields in one message, so that a value landing in the wrong field shows. Many values
// sit at the edge of their type, and the numbers come in three spellings: decimal, 0x and $.
TEST_P(DeviceRoundTrip, EveryFieldArrivesIntact) {
  const TFormCase C = GetParam();
  const bool Block = IsBlock(C.form);
  std::vector<TMessageField> Fields;
  // "door" and "note" are no protocol fields and come back under User_Params. They are accepted in
  // the block forms too, although a Session_Id with the same "&" or "=" is refused there.
  // "note=a=b" splits at its first equals sign, which leaves the value "a=b".
  for (const char* Field : {"Session_Id=Ş-ğ 1",
                            "Message_Type=-1",
                            "Completed_Type=0x08",
                            "Process_Id=-1",
                            "Device_Id=$FFFFFFFF",
                            "Reader_Num=-7",
                            "Reader_Count=16",
                            "Card_Id=$FFFFFFFFFFFFFFFF",
                            "Password=-9223372036854775808",
                            "Registration_Number=9223372036854775807",
                            "User_Count=18446744073709551615",
                            "Log_Count=0x10",
                            "Log_Event=21",
                            "Log_Time=2026-02-03 04:05:06.789",
                            "Sensors=$AAAAAAAAAAAAAAAA",
                            "Screen_Model=3",
                            "Screen_Width=800",
                            "Screen_Height=480",
                            "door=ön&1",
                            "note=a=b"})
    Fields.push_back(ParseMessageField(Field));
  Fields.push_back(ParseMessageField("Group_Access_Zones=" + Zones()));
  // The bytes sent depend on the form, so the expectations on Data below must call DataHex with
  // the same flag.
  Fields.push_back(ParseMessageField("Data=" + DataHex(Block)));

  TBuildOptions Options;
  Options.Form = C.form;
  Options.Crypto = C.crypto;
  Options.Password = u"gizli şifre";
  // A default target is enough, because the request is only turned into bytes and never sent.
  const std::string Raw = SerializeRequest(BuildDeviceRequest(Fields, Options, TRequestTarget{}));
  const auto J = DecodeThroughServerPath(Raw, u"gizli şifre", C.crypto);

  EXPECT_EQ(J["Session_Id"], "Ş-ğ 1");
  // -1 wraps to the width of the field: 255 in the 8 bits of Message_Type, 4294967295 in the 32
  // bits of Process_Id. Reader_Num is signed and keeps its -7.
  EXPECT_EQ(J["Message_Type"], 255);
  EXPECT_EQ(J["Completed_Type"], 8);
  EXPECT_EQ(J["Process_Id"], 4294967295U);
  EXPECT_EQ(J["Device_Id"], 4294967295U);
  EXPECT_EQ(J["Reader_Num"], -7);
  EXPECT_EQ(J["Reader_Count"], 16);
  // The 64-bit extremes are read with an explicit type, so that signed and unsigned values are
  // compared at full width.
  EXPECT_EQ(J["Card_Id"].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(J["Password"].get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ(J["Registration_Number"].get<std::int64_t>(), INT64_MAX);
  EXPECT_EQ(J["User_Count"].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(J["Log_Count"], 16);
  EXPECT_EQ(J["Log_Event"], 21);
  EXPECT_EQ(J["Log_Time"], "2026-02-03T04:05:06.789");
  EXPECT_EQ(J["Screen"], nlohmann::ordered_json::parse(R"({"Model":3,"Width":800,"Height":480})"));
  EXPECT_EQ(J["Data"], DataHex(Block));
  // Data_Count counts bytes, not digits: 512 / 2 = 256 outside a block, 450 / 2 = 225 inside.
  EXPECT_EQ(J["Data_Count"], static_cast<int>(DataHex(Block).size() / 2));

  EXPECT_EQ(J["Group_Access_Zones"]["Enable"], true);
  // The first and the last of the 48 numbers: index 47 is 15 * 3 + 2, the third number of zone 15.
  // A number lost or added on the way would move the last one.
  EXPECT_EQ(J["Group_Access_Zones"]["Zones"][0]["Group_Id"], 7);
  EXPECT_EQ(J["Group_Access_Zones"]["Zones"][15]["AccessCount"], 4294967295U);

  // 0xAAAA...: odd bits set. Device flags sit on bits 63..58, reader k on 60-3k..58-3k.
  auto Bit = [](int N) { return N % 2 == 1; };
  EXPECT_EQ(J["Sensors"]["EmergencyExit"], Bit(63));
  EXPECT_EQ(J["Sensors"]["ExtraSensor2"], Bit(58));
  for (int K = 1; K <= 16; ++K) {
    SCOPED_TRACE(K);
    const auto& R = J["Sensors"]["Readers"][static_cast<std::size_t>(K - 1)];
    // Reader 1 sits on bits 57, 56 and 55 and reads true, false, true; reader 2 on 54, 53 and 52
    // reads the opposite. Neighbouring readers thus differ, and an offset of one reader or one bit
    // is noticed. Reader 16 ends on bit 10.
    EXPECT_EQ(R["Sensor1"], Bit(60 - 3 * K));
    EXPECT_EQ(R["Sensor2"], Bit(59 - 3 * K));
    EXPECT_EQ(R["Exit"], Bit(58 - 3 * K));
  }
  // "b_urlencoded" is not a reserved name, so the form's block also shows up among the
  // user parameters, raw.
  auto User_Params = J["User_Params"];
  // The entry is erased from a copy, as J is const. With it gone, the one comparison below serves
  // all the forms.
  if (C.form == TDeviceForm::Form_Block) {
    ASSERT_FALSE(User_Params.empty());
    EXPECT_EQ(User_Params[0][0], "b_urlencoded");
    User_Params.erase(0);
  }
  EXPECT_EQ(User_Params, nlohmann::ordered_json::parse(R"([["door","ön&1"],["note","a=b"]])"));
}

// Six forms, each plain and enciphered, make twelve runs. A new form needs its two rows here, and
// a place in IsBlock if it carries a block.
INSTANTIATE_TEST_SUITE_P(
    AllForms, DeviceRoundTrip,
    testing::Values(TFormCase{TDeviceForm::Query, false}, TFormCase{TDeviceForm::Query, true},
                    TFormCase{TDeviceForm::Block, false}, TFormCase{TDeviceForm::Block, true},
                    TFormCase{TDeviceForm::Form, false}, TFormCase{TDeviceForm::Form, true},
                    TFormCase{TDeviceForm::Form_Block, false},
                    TFormCase{TDeviceForm::Form_Block, true},
                    TFormCase{TDeviceForm::Multipart, false},
                    TFormCase{TDeviceForm::Multipart, true},
                    TFormCase{TDeviceForm::Multipart_Block, false},
                    TFormCase{TDeviceForm::Multipart_Block, true}),
    Name);

// A wrong password raises no error: decoding still returns a record, with Session_Id empty. The
// second decode, of the same bytes, shows that the request itself was sound.
TEST(DeviceRequestBuilder, EncipheredBlockIsUnreadableWithoutThePassword) {
  TBuildOptions Options;
  Options.Form = TDeviceForm::Block;
  Options.Crypto = true;
  Options.Password = u"right";
  const std::string Raw = SerializeRequest(
      BuildDeviceRequest({ParseMessageField("Session_Id=S")}, Options, TRequestTarget{}));
  EXPECT_EQ(DecodeThroughServerPath(Raw, u"wrong", true)["Session_Id"], "");
  EXPECT_EQ(DecodeThroughServerPath(Raw, u"right", true)["Session_Id"], "S");
}

// The euro sign (E2 82 AC) exists in Windows-1254 but the snowman after it (E2 98 83) does not, so
// one such character is enough for a refusal. 3D and D0 are both in NotInBlock1254, and three hex
// digits leave half a byte over.
TEST(DeviceRequestBuilder, RefusesWhatABlockCannotCarry) {
  struct Case {
    const char* name;
    std::string field;
  } cases[] = {
      {"equals sign in a value", "Session_Id=a=b"},
      {"ampersand in a value", "Session_Id=a&b"},
      {"character outside the code page", "Session_Id=\xe2\x82\xac\xe2\x98\x83"},
      {"data byte of an equals sign", "Data=3D"},
      {"data byte without a carrier", "Data=D0"},
      {"odd hex", "Data=ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBuildOptions Options;
    Options.Form = TDeviceForm::Block;
    EXPECT_THROW(BuildDeviceRequest({ParseMessageField(c.field)}, Options, TRequestTarget{}),
                 TMessageError);
  }
}

TEST(DeviceRequestBuilder, RefusesBlockNamesAsFieldsInEveryForm) {
  // The server would decode the message from such a field alone and drop every other one.
  for (const char* Field : {"b=x", "B=x", "b_urlencoded=x", "B_UrlEncoded=x"}) {
    // The names are refused in either letter case and in each of the six forms, not just in those
    // that carry a block. Session_Id=S is a valid companion, so the refusal is due to the other
    // field.
    for (const TDeviceForm Form :
         {TDeviceForm::Query, TDeviceForm::Block, TDeviceForm::Form, TDeviceForm::Form_Block,
          TDeviceForm::Multipart, TDeviceForm::Multipart_Block}) {
      SCOPED_TRACE(std::string(Field) + " in " + std::string(DeviceFormName(Form)));
      TBuildOptions Options;
      Options.Form = Form;
      try {
        BuildDeviceRequest({ParseMessageField("Session_Id=S"), ParseMessageField(Field)}, Options,
                           TRequestTarget{});
        ADD_FAILURE() << "accepted";
      } catch (const TMessageError& E) {
        // Checking the text tells this refusal from others that also throw TMessageError, such as
        // a character that a block cannot carry.
        EXPECT_NE(std::string(E.what()).find("cannot be a field of the message"), std::string::npos)
            << E.what();
      }
    }
  }
  // Names that only begin like them are user parameters as any other.
  for (const char* Field : {"bb=x", "b_url=x", "b_urlencoded2=x"}) {
    SCOPED_TRACE(Field);
    EXPECT_NO_THROW(
        BuildDeviceRequest({ParseMessageField(Field)}, TBuildOptions{}, TRequestTarget{}));
  }
}

}  // namespace
}  // namespace portico::tools
