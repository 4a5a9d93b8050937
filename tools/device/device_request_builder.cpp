#include "tools/device/device_request_builder.h"

#include "http/percent_coding.h"
#include "protocol/ansi_code_page.h"
#include "protocol/cipher.h"
#include "protocol/cipher_key.h"
#include "protocol/portico.h"
#include "protocol/vocabulary.h"
#include "text/folded_search.h"

#include <boost/beast/http/verb.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <random>
#include <sstream>

namespace portico::tools {
namespace {

namespace bhttp = boost::beast::http;

bool IsBlockForm(TDeviceForm Form) {
  return Form == TDeviceForm::Block || Form == TDeviceForm::Form_Block ||
         Form == TDeviceForm::Multipart_Block;
}

// The vocabulary entry of a field name (letter case ignored), if it is one.
const TParamName* VocabularyEntry(TextView Name) {
  const int Index = LongNameIndex(Name);
  return Index < 0 ? nullptr : &ParamNames[static_cast<std::size_t>(Index)];
}

Bytes HexToBytes(TextView Hex) {
  auto Bytes_ = HexTextToBytes(Hex);
  if (!Bytes_) throw TMessageError("Data must be hexadecimal, two digits (0-9, A-F) per byte");
  return std::move(*Bytes_);
}

std::string AsString(const Bytes& B) { return std::string(B.begin(), B.end()); }

// A field as it is sent: name, and value as text or (Data) as bytes.
struct TOutgoingField {
  Text Name;
  Text Value;
  bool Is_Data = false;
  Bytes Data;
  const TParamName* Entry = nullptr;  // nullptr for a user parameter
};

// The server looks these names up among all of a request's parameters, user parameters
// included, and decodes the message from the block it finds there.
void RefuseBlockName(TextView Name) {
  for (const TextView Block_Name : {TextView(u"b"), TextView(u"b_urlencoded")})
    if (SameTextIgnoringAsciiCase(Name, Block_Name))
      throw TMessageError(
          "\"" + ToUtf8(Name) +
          "\" cannot be a field of the message: the server would take "
          "it for the whole message as one block; choose --form block or form-block instead");
}

std::vector<TOutgoingField> PrepareFields(const std::vector<TMessageField>& Fields) {
  std::vector<TOutgoingField> Out;
  bool Has_Data_Count = false;
  std::ptrdiff_t Data_Bytes = -1;
  for (const TMessageField& Field : Fields) {
    RefuseBlockName(Field.Name);
    TOutgoingField F{Field.Name, Field.Value, false, {}, VocabularyEntry(Field.Name)};
    if (F.Entry != nullptr && F.Entry->Field == TParamField::Data) {
      F.Is_Data = true;
      F.Data = HexToBytes(Field.Value);
      Data_Bytes = static_cast<std::ptrdiff_t>(F.Data.size());
    }
    if (F.Entry != nullptr && F.Entry->Field == TParamField::Data_Count) Has_Data_Count = true;
    Out.push_back(std::move(F));
  }
  if (Data_Bytes >= 0 && !Has_Data_Count) {
    // Data_Count must come before Data for the server to size the bytes.
    const auto Data_At =
        std::find_if(Out.begin(), Out.end(), [](const TOutgoingField& F) { return F.Is_Data; });
    Out.insert(Data_At, TOutgoingField{u"Data_Count",
                                       AsciiToText(std::to_string(Data_Bytes)),
                                       false,
                                       {},
                                       VocabularyEntry(u"Data_Count")});
  }
  return Out;
}

// Text in the code page, refusing characters the code page cannot hold.
Bytes CodePageBytes(TextView Value, TextView Field_Name) {
  Bytes B = TextToAnsiBytes(Value);
  if (AnsiBytesToText(B) != Value)
    throw TMessageError("a character of " + ToUtf8(Field_Name) + " is not in code page " +
                        AnsiCodePageName());
  return B;
}

// Inside a block the server reads each data byte as the low 8 bits of the code-page
// character of a block byte; "&" and "=" would end the item.
Bytes DataAsBlockBytes(const Bytes& Data) {
  std::array<int, 256> Carrier{};
  Carrier.fill(-1);
  for (int B = 255; B >= 0; --B) {
    if (B == '&' || B == '=') continue;
    const std::uint8_t Byte = static_cast<std::uint8_t>(B);
    const Text C = AnsiBytesToText(&Byte, 1);
    Carrier[C[0] & 0xFF] = B;
  }
  for (int D = 0; D < 256; ++D) {
    const std::uint8_t Byte = static_cast<std::uint8_t>(D);
    if (D != '&' && D != '=' && (AnsiBytesToText(&Byte, 1)[0] & 0xFF) == D) Carrier[D] = D;
  }
  Bytes Out;
  for (std::uint8_t D : Data) {
    if (Carrier[D] < 0) {
      char Hex[8];
      std::snprintf(Hex, sizeof Hex, "%02X", D);
      throw TMessageError(std::string("Data byte ") + Hex +
                          " cannot travel inside a block under code page " + AnsiCodePageName() +
                          "; use a form without a block");
    }
    Out.push_back(static_cast<std::uint8_t>(Carrier[D]));
  }
  return Out;
}

// The bytes as they travel: enciphered under the password's key when asked for.
Bytes EncipherIfAsked(const Bytes& Value, const TBuildOptions& Options) {
  if (!Options.Crypto) return Value;
  // The key a server derives from the same password.
  const std::uint64_t Key = KeyFromPassword(Options.Password);
  Bytes Enciphered;
  std::int32_t Count = 0;
  Crypto(Key, Value, static_cast<std::int32_t>(Value.size()), Enciphered, Count);
  Enciphered.resize(static_cast<std::size_t>(Count));
  return Enciphered;
}

Bytes BlockBytes(const std::vector<TOutgoingField>& Fields, const TBuildOptions& Options) {
  Bytes Block;
  bool First = true;
  for (const TOutgoingField& F : Fields) {
    if (F.Entry == nullptr) continue;
    if (!First) Block.push_back('&');
    First = false;
    const Bytes Name = CodePageBytes(F.Name, F.Name);
    Block.insert(Block.end(), Name.begin(), Name.end());
    Block.push_back('=');
    if (F.Is_Data) {
      const Bytes Data = DataAsBlockBytes(F.Data);
      Block.insert(Block.end(), Data.begin(), Data.end());
      continue;
    }
    if (F.Value.find_first_of(u"&=") != Text::npos)
      throw TMessageError("the value of " + ToUtf8(F.Name) +
                          " cannot hold \"&\" or \"=\" inside a block");
    const Bytes Value = CodePageBytes(F.Value, F.Name);
    Block.insert(Block.end(), Value.begin(), Value.end());
  }
  return EncipherIfAsked(Block, Options);
}
// A block in a query or url-encoded field: each byte as the UTF-8 of its code-page
// character, which the server's UTF-8 reading and code-page conversion turn back into
// the same byte.
std::string BlockAsFieldValue(const Bytes& Block) {
  return http::PercentEncode(ToUtf8(AnsiBytesToText(Block)));
}

std::string FieldPiece(const TOutgoingField& F) {
  // Data goes as one character per byte: the server keeps each character's low 8 bits.
  const Text Value = F.Is_Data ? PlainBytesToText(F.Data) : F.Value;
  return http::PercentEncode(ToUtf8(F.Name)) + "=" + http::PercentEncode(ToUtf8(Value));
}

std::string JoinPieces(const std::vector<std::string>& Pieces) {
  std::string Joined;
  for (const std::string& P : Pieces) {
    if (!Joined.empty()) Joined += '&';
    Joined += P;
  }
  return Joined;
}

std::string RandomBoundary() {
  std::random_device Device;
  std::mt19937_64 Random(Device());
  std::string B = "------------------------";
  for (int i = 0; i < 16; ++i) B += LowerHexDigits[Random() & 15];
  return B;
}

struct TPart {
  std::string Name;
  Bytes Value;
};

std::string MultipartBody(const std::vector<TPart>& Parts, const std::string& Boundary) {
  std::string Body;
  for (const TPart& Part : Parts) {
    Body += "--" + Boundary + "\r\n";
    Body += "Content-Disposition: form-data; name=\"" + Part.Name + "\"\r\n\r\n";
    Body += AsString(Part.Value);
    Body += "\r\n";
  }
  Body += "--" + Boundary + "--\r\n";
  return Body;
}

// Whether a part value would end early: the reader stops at the first CR LF + "--" +
// boundary in any letter case, which must be the one behind the value.
bool ValueHoldsDelimiter(const Bytes& Value, const std::string& Boundary) {
  const std::string Delimiter = "\r\n--" + Boundary;
  const TFoldedSearcher Search(reinterpret_cast<const std::uint8_t*>(Delimiter.data()),
                               Delimiter.size());
  Bytes Followed = Value;
  Followed.insert(Followed.end(), Delimiter.begin(), Delimiter.end());
  return Search.Find(Followed, 0) != Value.size();
}

}  // namespace

http::TBeastRequest BuildDeviceRequest(const std::vector<TMessageField>& Message,
                                       const TBuildOptions& Options, const TRequestTarget& Target) {
  const std::vector<TOutgoingField> Fields = PrepareFields(Message);

  std::vector<std::string> Query;
  std::vector<std::string> Form_Pieces;
  for (const TOutgoingField& F : Fields) {
    if (F.Entry == nullptr) {
      Query.push_back(FieldPiece(F));
    } else if (Options.Form == TDeviceForm::Query) {
      Query.push_back(FieldPiece(F));
    } else if (Options.Form == TDeviceForm::Form) {
      Form_Pieces.push_back(FieldPiece(F));
    }
  }

  const bool Is_Post = Options.Form != TDeviceForm::Query && Options.Form != TDeviceForm::Block;
  Bytes Block;
  if (IsBlockForm(Options.Form)) Block = BlockBytes(Fields, Options);
  if (Options.Form == TDeviceForm::Block)
    Query.insert(Query.begin(), "b=" + BlockAsFieldValue(Block));

  std::string Target_Text = Target.Path;
  if (!Query.empty()) Target_Text += "?" + JoinPieces(Query);
  http::TBeastRequest Request{Is_Post ? bhttp::verb::post : bhttp::verb::get, Target_Text, 11};
  Request.set(bhttp::field::host, HostHeaderValue(Target));
  Request.set(bhttp::field::user_agent, "portico-device");

  switch (Options.Form) {
    case TDeviceForm::Query:
    case TDeviceForm::Block:
      break;
    case TDeviceForm::Form:
      Request.set(bhttp::field::content_type, "application/x-www-form-urlencoded");
      Request.body() = JoinPieces(Form_Pieces);
      break;
    case TDeviceForm::Form_Block:
      Request.set(bhttp::field::content_type, "application/x-www-form-urlencoded");
      Request.body() = "b_urlencoded=" + BlockAsFieldValue(Block);
      break;
    case TDeviceForm::Multipart:
    case TDeviceForm::Multipart_Block: {
      std::vector<TPart> Parts;
      if (Options.Form == TDeviceForm::Multipart_Block) {
        Parts.push_back({"b", Block});
      } else {
        for (const TOutgoingField& F : Fields) {
          if (F.Entry == nullptr) continue;
          const Bytes Value = F.Is_Data ? F.Data : CodePageBytes(F.Value, F.Name);
          Parts.push_back({ToUtf8(F.Entry->Short_Name), EncipherIfAsked(Value, Options)});
        }
      }
      std::string Boundary = Options.Boundary.empty() ? RandomBoundary() : Options.Boundary;
      for (const TPart& Part : Parts) {
        if (!ValueHoldsDelimiter(Part.Value, Boundary)) continue;
        if (!Options.Boundary.empty())
          throw TMessageError("a part's value contains the boundary; choose another one");
        Boundary = RandomBoundary();
      }
      Request.set(bhttp::field::content_type, "multipart/form-data; boundary=" + Boundary);
      Request.body() = MultipartBody(Parts, Boundary);
      break;
    }
  }
  Request.prepare_payload();
  return Request;
}

std::string SerializeRequest(const http::TBeastRequest& Request) {
  std::ostringstream Out;
  Out << Request;
  return Out.str();
}

}  // namespace portico::tools
