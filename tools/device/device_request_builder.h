// Building the HTTP request that a device sends for a message, in each of the protocol's
// request forms, plain or enciphered.
#pragma once

#include "http/request_conversion.h"
#include "text/hex_text.h"
#include "text/text.h"
#include "tools/device/message_error.h"
#include "tools/device/target_url.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portico::tools {

enum class TDeviceForm { Query, Block, Form, Form_Block, Multipart, Multipart_Block };

// One NAME=VALUE of the message. For "Data" the value is hexadecimal.
struct TMessageField {
  Text Name;
  Text Value;
};

struct TBuildOptions {
  TDeviceForm Form = TDeviceForm::Query;
  bool Crypto = false;  // encipher blocks and multipart parts
  Text Password;        // the password shared with the device
  // Multipart boundary; empty means a random one.
  std::string Boundary;
};

// Builds the request. Fields named after the protocol's vocabulary travel as the form
// says; every other name travels in the query string, as a device sends them. When
// "Data" is given without "Data_Count", Data_Count is added with the number of bytes.
// Throws TMessageError for a message that cannot travel in the form, and for a field
// named "b" or "b_urlencoded" in any letter case: the server would take it for the
// message's block and read nothing else.
http::TBeastRequest BuildDeviceRequest(const std::vector<TMessageField>& Fields,
                                       const TBuildOptions& Options, const TRequestTarget& Target);

// The request's bytes as they go on the wire.
std::string SerializeRequest(const http::TBeastRequest& Request);

}  // namespace portico::tools
