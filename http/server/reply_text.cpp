/*
 * Streams the bytes View() picks, owned or lasting, without copying them.
 */
#include "http/server/reply_text.h"

#include <ostream>

namespace portico::http {

std::ostream& operator<<(std::ostream& Out, const TReplyText& Text) { return Out << Text.View(); }

}  // namespace portico::http
