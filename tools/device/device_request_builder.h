// Building the HTTP request that a device sends for a message, in each of the protocol's
// request forms, plain or enciphered.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_conversion.h"
#include "protocol/hex_text.h"
#include "protocol/text.h"

namespace portico::tools {

enum class TDeviceForm { Query, Block, Form, Form_Block, Multipart, Multipart_Block };

// "query", "block", "form", "form-block", "multipart", "multipart-block"; empty otherwise.
std::optional<TDeviceForm> ParseDeviceForm(std::string_view Name);
std::string_view DeviceFormName(TDeviceForm Form);

// One NAME=VALUE of the message. For "Data" the value is hexadecimal.
struct TMessageField {
  Text Name;
  Text Value;
};

// Splits "NAME=VALUE" (UTF-8) at its first "="; throws TMessageError without one.
TMessageField ParseMessageField(std::string_view Argument);

struct TRequestTarget {
  std::string Host = "127.0.0.1";
  std::string Port = "5000";
  std::string Path = "/";
};

// Reads "http://host[:port][/path]"; throws TMessageError for anything else.
TRequestTarget ParseTargetUrl(std::string_view Url);

struct TBuildOptions {
  TDeviceForm Form = TDeviceForm::Query;
  bool Crypto = false;  // encipher blocks and multipart parts
  Text Password;        // the password shared with the device
  // Multipart boundary; empty means a random one.
  std::string Boundary;
};

// A message that cannot travel in the chosen form (a byte a block cannot carry, a
// character outside the code page, malformed hex).
class TMessageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Builds the request. Fields named after the protocol's vocabulary travel as the form
// says; every other name travels in the query string, as a device sends them. When
// "Data" is given without "Data_Count", Data_Count is added with the number of bytes.
http::TBeastRequest BuildDeviceRequest(const std::vector<TMessageField>& Fields,
                                       const TBuildOptions& Options, const TRequestTarget& Target);

// The request's bytes as they go on the wire.
std::string SerializeRequest(const http::TBeastRequest& Request);

}  // namespace portico::tools
