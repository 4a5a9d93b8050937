// TPortico: the protocol object of one device request. Its constructor turns the shared
// password into the cipher key; LoadParams fills the request's THttpParams record from
// the request line, the decoded parameter list and, for a multipart POST, the body.
#pragma once

#include "protocol/ansi_code_page.h"
#include "protocol/cipher_doubt.h"
#include "protocol/http_params.h"
#include "protocol/multipart_reader.h"
#include "protocol/name_value_list.h"
#include "text/text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace portico {

// How a request carried its fields, as LoadParams read it: from the query string (any
// request but a POST), from url-encoded form fields, or from a POST body read as a
// multipart form; and whether they came in a block.
enum class TRequestForm : std::uint8_t { Query, Form, Multipart };
enum class TRequestBlock : std::uint8_t { None, B, B_Urlencoded };

class TPortico {
 public:
  // Password is converted to bytes in the ANSI code page and given to the cipher
  // library's Get_Password on every construction; Crypto_Enable switches deciphering of
  // blocks and parts on.
  TPortico(TextView Password, bool Crypto_Enable);

  TPortico(const TPortico&) = delete;
  TPortico& operator=(const TPortico&) = delete;

  // Fills Params; call once per object. URI is the request line as received (only its
  // start is looked at); Request_Params the decoded query parameters and url-encoded
  // form fields; PostStream the body when the HTTP layer did not turn it into parameters
  // (a multipart form), nullptr otherwise. Never fails on device input: malformed values
  // take the values of their conversions.
  void LoadParams(TextView URI, const TNameValueList& Request_Params, const Bytes* PostStream);
  // The same with the body read where it lies (none when PostStream is empty): nothing of
  // it is copied, and it must stay alive and unchanged during the call.
  void LoadParams(TextView URI, const TNameValueList& Request_Params,
                  std::optional<ByteView> PostStream);

  // Reply envelope: the session line "<Session_Id>" + Params.Session_Id + "</>", "{",
  // every command added so far, "}".
  // Appends Cmd as one line, unchecked and unsplit.
  void Add_Command(TextView Cmd);
  // Rebuilds Response as the envelope and returns that very list.
  const TNameValueList& Get_Response();
  // The envelope's lines, each followed by CR LF; when Crypto_Enabled, that text in the
  // ANSI code page enciphered under the key and written as upper-case hex.
  Text Get_Sent_Data();
  // A non-zero value whose high bytes H0..H3 equal L0^L1, L2^L3, L1^L3 and L0^L2 of its
  // low bytes L0..L3.
  bool Is_Session_Valid(std::uint64_t Value) const;
  // Two upper-case hex digits per byte for the first Len bytes (all when Len is 0, none
  // when negative); a Len beyond the array stops at its end.
  static Text ToStringHex(const Bytes& Bytes_, std::int32_t Len);
  // Appends Eklenen to Bytes_ and gives the new length.
  static std::int32_t AddBytes(Bytes& Bytes_, const Bytes& Eklenen);

  // The Turkish description of an event; the empty text for values 51 to 255.
  static TextView EventToString(TLogEvent ALog_Event);
  // True for the 14 events that report a successful passage.
  bool IsSuccessEvent(TLogEvent AEvent) const;

  THttpParams Params;
  TNameValueList CommandList;
  TNameValueList Response;
  std::uint64_t Password = 0;
  bool Crypto_Enabled = false;
  // The blocks and parts that did not fit the cipher switch, in the order read, for the
  // operator to hear about: with the switch on, those that deciphered to nothing (and
  // were decoded as no bytes), told apart by whether they look enciphered at all; with it
  // off, those that look enciphered (and were decoded as they came).
  std::vector<TCipherDoubt> Cipher_Doubts;
  // How many blocks and parts deciphered to nothing.
  std::size_t UndecipheredCount() const;
  // How LoadParams found the fields.
  TRequestForm Loaded_Form = TRequestForm::Query;
  TRequestBlock Loaded_Block = TRequestBlock::None;

  // Decodes a block (Is_Block) or the request parameters into the working list, then,
  // as the switches say, copies unreserved request parameters into User_Params and
  // assigns all 21 fields from the working list. Block is deciphered in place when
  // Is_Block and Decipher are on.
  void DecodeParamList(Bytes* Block, bool Is_Block, bool Decipher, bool Collect_User_Params,
                       bool Assign_Fields);

 private:
  bool IsPostRequest() const;
  void LoadFromQuery();
  void LoadFromPost();
  void LoadFromMultipart(ByteView Body);
  void DecodeBlockParam(TextView Name, TextView Block_Text);
  // The three steps of DecodeParamList.
  // Deciphers Block in place under Key when Decipher is on, reads it in the code page and
  // adds its "name=value" items split at "&" to Working (a second "=" ends a value;
  // items without a name are dropped).
  static void ReadBlockItems(Bytes& Block, bool Decipher, std::uint64_t Key,
                             TNameValueList& Working);
  // Adds each request parameter outside the vocabulary to User_Params, the first of a
  // name only, and notes the first line of each reserved name on the way.
  void CopyUnreservedParams();
  // The first request line of the name at Reserved in ReservedParamNames, or -1.
  std::ptrdiff_t FirstRequestLine(int Reserved) const;
  static constexpr int BlockNameIndex = 0;
  static constexpr int FieldNameIndex(TParamField Field) { return static_cast<int>(Field) + 1; }
  // Assigns all 21 fields from the first line of each long name in Source (empty text
  // for a missing name), in the vocabulary's order.
  void AssignFieldsFrom(const TNameValueList& Source);

  // The code page stays the same for the object's whole life (key, blocks, reply).
  TCodePageUse FCode_Page_Use;
  // The arguments of the LoadParams call in progress.
  TextView FURI;
  const TNameValueList* FRequest_Params = nullptr;
  std::optional<ByteView> FPostStream;
  // Where the request's lines first name each of ReservedParamNames (-1: nowhere), known
  // once CopyUnreservedParams has read them.
  std::array<std::int32_t, ParamFieldCount + 1> FRequest_Names{};
  // The values of those lines (views into the request's list, which stays unchanged).
  std::array<TextView, ParamFieldCount + 1> FRequest_Values{};
  bool FRequest_Names_Known = false;
};

}  // namespace portico
