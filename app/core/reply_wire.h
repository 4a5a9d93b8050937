// The prepared reply as the HTTP server sends it: the Content-Type value and the body
// bytes in the reply's character set.
#pragma once

#include "app/core/request_pipeline.h"

#include <string>

namespace portico::app {

// "<media type>; charset=<character set>", e.g. "text/file; charset=ISO-8859-9".
std::string ReplyContentType(const TReply& Reply);

// Text in ISO-8859-9 (Latin-5, Turkish): one byte per character; a character the
// character set cannot hold becomes "?".
std::string TextToIso8859_9(TextView Text);

// The reply's body text as bytes in its character set. The server's reply is always
// ISO-8859-9, the only one supported; any other name throws std::invalid_argument.
std::string ReplyBody(const TReply& Reply);

}  // namespace portico::app
