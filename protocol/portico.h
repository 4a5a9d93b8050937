// TPortico: the protocol object of one device request. Its constructor turns the shared
// password into the cipher key; LoadParams fills the request's THttpParams record from
// the request line, the decoded parameter list and, for a multipart POST, the body.
#pragma once

#include <cstdint>

#include "protocol/http_params.h"
#include "protocol/name_value_list.h"
#include "protocol/text.h"

namespace portico {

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

  // The Turkish description of an event; the empty text for values 51 to 255.
  static TextView EventToString(TLogEvent ALog_Event);
  // True for the 14 events that report a successful passage.
  bool IsSuccessEvent(TLogEvent AEvent) const;

  THttpParams Params;
  TNameValueList CommandList;
  TNameValueList Response;
  std::uint64_t Password = 0;
  bool Crypto_Enabled = false;

  // Decodes a block (Is_Block) or the request parameters into the working list, then,
  // as the switches say, copies unreserved request parameters into User_Params and
  // assigns all 21 fields from the working list. Block is deciphered in place when
  // Is_Block and Decipher are on.
  void DecodeParamList(Bytes* Block, bool Is_Block, bool Decipher, bool Collect_User_Params,
                       bool Assign_Fields);

 private:
  void CollectUserParams();
  bool IsPostRequest() const;
  void LoadFromQuery();
  void LoadFromPost();
  void LoadFromMultipart(const Bytes& Body);
  void DecodeBlockParam(TextView Block_Text);

  // The arguments of the LoadParams call in progress.
  TextView FURI;
  const TNameValueList* FRequest_Params = nullptr;
  const Bytes* FPostStream = nullptr;
};

}  // namespace portico
