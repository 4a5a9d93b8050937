// What the page's connections share on the web thread: the book they read, the options,
// the Host names answered, the live tail's viewers and the count of open connections.
#pragma once

#include "records/record_book.h"
#include "web/live_tail.h"
#include "web/web_server.h"

#include <cstddef>
#include <string>
#include <vector>

namespace portico::web {

struct TSite {
  records::TRecordBook& Book;
  const TWebOptions Options;
  // See AllowedHosts: empty when any Host is answered. Set once the port is known, before
  // the first connection.
  std::vector<std::string> Allowed_Hosts;
  TLiveTail& Tail;
  // Connections open now (viewers among them), bounded by Options.Max_Connections.
  std::size_t Connections = 0;
};

}  // namespace portico::web
