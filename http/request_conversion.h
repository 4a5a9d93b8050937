// Conversion of a parsed Beast request into a TDeviceRequest.
#pragma once

#include "http/device_request.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string_view>

namespace portico::http {

using TBeastRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Builds the request line, the parameter list and the body stream:
// - a body whose media type is application/x-www-form-urlencoded (any letter case) is
//   read as parameters and gives no body stream; any other non-empty body is the body
//   stream;
// - the form's pieces come first, then those of the query string (the target after its
//   first "?"); each piece has "+" turned into a blank, is percent-decoded to bytes and
//   read in the charset that Content-Type names (UTF-8 when none).
TDeviceRequest ConvertRequest(const TBeastRequest& Request);
// The same, moving a body stream out of Request instead of copying it; Request's body is
// left empty then.
TDeviceRequest ConvertRequest(TBeastRequest&& Request);

// The request line as it came: method, target and "HTTP/" with the version, no line end.
std::string RequestLine(const TBeastRequest& Request);

// The media type of a Content-Type value, lower-cased, without parameters.
std::string MediaType(std::string_view Content_Type);
// The charset parameter of a Content-Type value (unquoted), or empty.
std::string CharsetParameter(std::string_view Content_Type);

}  // namespace portico::http
