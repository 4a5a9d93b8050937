// The web page: a read-only view of the answered requests for a browser elsewhere on the
// lab's network. One page served from the binary, its live tail (Server-Sent Events), a
// table paged from the records with filters, a record's detail and the counters. It runs
// on a thread of its own, apart from the device port.
#pragma once

#include "records/record_book.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace portico::web {

struct TWebAddress {
  std::string Address = "127.0.0.1";  // loopback unless another address is named
  std::uint16_t Port = 0;             // 0 picks a free one
};

// "[ADDRESS:]PORT": "8080", "127.0.0.1:8080", "0.0.0.0:8080", "[::1]:8080", "[::]:8080".
// None, with Error set to the reason, for any other text.
std::optional<TWebAddress> ParseWebAddress(std::string_view Text, std::string& Error);

class TWebServer {
 public:
  // Listens on Address and starts the page's thread; the book must outlive the server.
  // Throws std::system_error naming the address and port when it cannot be bound.
  TWebServer(TWebAddress Address, records::TRecordBook& Book);
  ~TWebServer();  // closes every viewer's connection and stops the thread
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  std::uint16_t Port() const;
  // "http://127.0.0.1:8080/", for the operator.
  std::string Url() const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace portico::web
