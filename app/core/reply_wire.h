// The prepared reply as the HTTP server sends it: the Content-Type value and the body
// bytes in the reply's character set.
#pragma once

#include "app/core/request_pipeline.h"
#include "http/server/server.h"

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

// The answer the server sends for Reply, status 200: ReplyContentType and ReplyBody. The
// fixed reply (PrepareReply's, nearly every request's) comes as lasting bytes made once
// for the process, any other as bytes of its own. Throws as ReplyBody does.
http::TServerReply ServerReplyOf(const TReply& Reply);

}  // namespace portico::app
