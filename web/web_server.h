// The web page: a view of the answered requests for a browser elsewhere on the lab's
// network, and an API for scripts whose requests that change something carry the page's
// token. One page served from the binary, its live tail (Server-Sent Events), a
// table paged from the records with filters, a record's detail and the counters. It runs
// on a thread of its own, apart from the device port.
#pragma once

#include "records/record_book.h"
#include "web/web_exchange.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portico::web {

struct TWebAddress {
  std::string Address = "127.0.0.1";  // loopback unless another address is named
  std::uint16_t Port = 0;             // 0 picks a free one
};

// "[ADDRESS:]PORT": "8080", "127.0.0.1:8080", "0.0.0.0:8080", "[::1]:8080", "[::]:8080".
// None, with Error set to the reason, for any other text.
std::optional<TWebAddress> ParseWebAddress(std::string_view Text, std::string& Error);

// The page's limits and rhythms. The defaults are what operators get; tests shorten them.
struct TWebOptions {
  // Records added within this window after the first one go to the viewers as one event:
  // an entry reaches the page well within 100 ms of its reply, and a burst costs one
  // event, not one per record.
  std::chrono::milliseconds Batch_Interval{20};
  // An event carries at most this many records of its batch, the newest; the page keeps
  // no more than that in its tail anyway. The event says how many were left out.
  std::size_t Max_Batch_Records = 200;
  // A viewer whose unsent bytes grow beyond this is closed (its browser reconnects), so a
  // viewer that stopped reading costs a bounded amount of memory.
  std::size_t Max_Viewer_Backlog = std::size_t{1} << 20;
  // Connections held at once (viewers among them). A newcomer beyond this makes the page
  // close the connection that has waited longest for its next request (or never sent
  // one); when none waits, the newcomer is closed.
  std::size_t Max_Connections = 256;
  // Viewers of the live tail at once, below Max_Connections so that they never fill it;
  // beyond this /events is answered 503 (the page's script tries again later).
  std::size_t Max_Viewers = 64;
  // What one query of the records (the table, a record's detail) may take from its
  // arrival, waiting included; past it the query stops and is answered 503.
  std::chrono::milliseconds Query_Budget{std::chrono::seconds(2)};
  // The threads that run those queries, off the page's thread, and how many may wait for
  // one (beyond that a query is answered 503 at once).
  std::size_t Query_Threads = 2;
  std::size_t Max_Waiting_Queries = 32;
  // Exports (TWebResponse::Stream) at once; beyond this one is answered 503. Each holds a
  // reading thread only while it reads its next batch, so that the table's queries still
  // get their turn.
  std::size_t Max_Exports = 2;
  // Called on a reading thread as each query begins, once it is known not to have waited
  // past its budget; tests hold a query there. May be empty.
  std::function<void()> On_Query;
  // A request must arrive whole, and a reply or event must be taken, within this time.
  std::chrono::milliseconds Request_Timeout{std::chrono::seconds(30)};
  // A comment sent to every viewer when the stream has been quiet this long, so proxies
  // and the browser keep it open.
  std::chrono::milliseconds Keep_Alive_Interval{std::chrono::seconds(15)};
  // How often the viewers hear of changed counters when no record comes (a refused
  // request adds none).
  std::chrono::milliseconds Counters_Interval{std::chrono::seconds(1)};
  // The most of a captured request a record's detail shows.
  std::size_t Max_Raw_Request_Bytes = std::size_t{64} * 1024;
  // Requests answered later (TWebResponse::Wait) waiting at once; beyond this they are
  // answered 503. With the viewers, below Max_Connections, so that waiting clients never
  // fill the page.
  std::size_t Max_Waiters = 128;
  // The most of a captured request its download (/api/records/{id}/raw) gives.
  std::size_t Max_Raw_Download_Bytes = std::size_t{16} * 1024 * 1024;
  // The most a POST's body may hold; beyond it the request is answered 413.
  std::size_t Max_Body_Bytes = std::size_t{16} * 1024;
  // What a request that changes something (POST, DELETE) must carry as
  // "Authorization: Bearer TOKEN", and, on a page bound to an address that is not
  // loopback, every request of the API and the live tail too. Empty: no request carries
  // it, so none of those is answered.
  std::string Token;
  // The API's routes beyond the records (see TApiRoute), looked at in order.
  std::vector<TApiRoute> Api_Routes;
  // A request refused for want of the token is said through Report_Notice at most once in
  // this time, so that a script that lost its token does not flood the log.
  std::chrono::milliseconds Token_Report_Interval{std::chrono::minutes(1)};
  // Hears what the operator should know of the page's use (a request without its token),
  // one line each, on the web thread; may be empty. Never given a token.
  std::function<void(const std::string& What)> Report_Notice;
  // Hears of a failure that would otherwise go unsaid (the records could not be read, an
  // exception escaped the web thread), one line each, on the web thread or a reading
  // thread; may be empty.
  std::function<void(const std::string& What)> Report_Failure;
};

class TWebServer {
 public:
  // Listens on Address and starts the page's thread; the book must outlive the server.
  // Throws std::system_error naming the address and port when it cannot be bound.
  TWebServer(TWebAddress Address, records::TRecordBook& Book, TWebOptions Options = {});
  ~TWebServer();  // closes every viewer's connection and stops the thread
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  std::uint16_t Port() const;
  // "http://127.0.0.1:8080/", for the operator.
  std::string Url() const;
  // Viewers of the live tail connected now; from any thread.
  std::size_t Viewers() const;
  // Requests waiting for their answer now (see TWebResponse::Wait); from any thread.
  std::size_t Waiters() const;
  // Whether the page is bound to a loopback address (its reads then need no token).
  bool Loopback() const;
  // Tells the live tail's viewers of a change: the event Event ("device", "command")
  // with Json, one line of JSON, for the thing Key (a device's name, a command's Id).
  // Changes are sent once a batch interval, a thing's last change within it only, and
  // at most Max_Batch_Records things a batch. Any thread; never waits for the web thread.
  void Tell(std::string_view Event, std::string_view Key, std::string Json);

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace portico::web
