#include "web/http_session.h"

#include "web/live_tail.h"
#include "web/page_json.h"
#include "web/query_pool.h"
#include "web/web_routes.h"
#include "web/web_site.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/range/iterator_range.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace portico::web {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

// A request head (request line and headers) beyond this is answered 431.
constexpr std::uint32_t header_limit = 8 * 1024;
// What the read buffer may hold: a head, and what a client pipelines behind it.
constexpr std::size_t read_buffer_limit = std::size_t{16} * 1024;
// Events written to a viewer in one go, when it has fallen behind.
constexpr std::size_t events_per_write = 16;
// Closing after a reply: what the client still sends is read and dropped, for this long
// and up to this much, so that a reset does not destroy the reply before it is read.
constexpr auto linger_time = std::chrono::seconds(1);
constexpr std::size_t linger_bytes = std::size_t{64} * 1024;

class http_session : public std::enable_shared_from_this<http_session>,
                     public IViewer,
                     public IIdleConnection {
 public:
  http_session(tcp::socket&& socket, TSite& site) : stream_(std::move(socket)), site_(site) {
    ++site_.Connections;
  }
  ~http_session() override {
    set_idle(false);
    release();
  }
  http_session(const http_session&) = delete;
  http_session& operator=(const http_session&) = delete;

  void run() { do_read(); }

  void Send(const TEvent& event) override;
  void CloseIdle() override { close(); }

 private:
  void do_read();
  void on_header(beast::error_code ec, std::size_t bytes_transferred);
  void start_query(std::function<TWebResponse()> query);
  void set_idle(bool idle);
  void release();
  void refuse(unsigned status, std::string_view reason);
  void answer(TWebResponse response);
  template <class Body>
  void set_fields(bhttp::response<Body>& message, const TWebResponse& response);
  template <class Message>
  void do_write(std::shared_ptr<Message> message);
  void on_write(bool keep_alive, bool events, beast::error_code ec, std::size_t bytes_transferred);
  void do_linger();
  void on_linger_read(beast::error_code ec, std::size_t bytes_transferred);

  void start_events();
  void do_watch_peer();
  void on_peer_read(beast::error_code ec, std::size_t bytes_transferred);
  void do_write_events();
  void on_events_written(beast::error_code ec, std::size_t bytes_transferred);
  void close();

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_{read_buffer_limit};
  std::optional<bhttp::request_parser<bhttp::empty_body>> parser_;
  TSite& site_;
  // The reply being written; its type depends on the request (HEAD gets no body).
  std::shared_ptr<void> reply_;
  bool is_head_ = false;

  // The live tail, once this connection is a viewer.
  bool viewer_ = false;
  std::deque<TEvent> queued_;
  std::vector<TEvent> in_flight_;
  std::size_t unsent_bytes_ = 0;    // of queued_ and in_flight_
  std::array<char, 1024> scrap_{};  // what a viewer or a closing client sends, dropped
  std::size_t lingered_bytes_ = 0;
  bool closed_ = false;
  // Counted in the site's connections, and in its viewers.
  bool counted_ = true;
  bool counted_viewer_ = false;
  // The connection's place in the site's idle list, while it waits for a request.
  std::optional<std::list<IIdleConnection*>::iterator> idle_;
};

void http_session::set_idle(bool idle) {
  if (idle == idle_.has_value()) return;
  if (idle) {
    idle_ = site_.Idle.insert(site_.Idle.end(), this);
  } else {
    site_.Idle.erase(*idle_);
    idle_.reset();
  }
}

void http_session::release() {
  if (counted_) --site_.Connections;
  if (counted_viewer_) --site_.Viewers;
  counted_ = counted_viewer_ = false;
}

void http_session::do_read() {
  parser_.emplace();
  parser_->header_limit(header_limit);
  stream_.expires_after(site_.Options.Request_Timeout);
  // Until its head is whole, a connection is among the first to go for a newcomer: a
  // flood of sockets that send nothing, or a byte now and then, never shuts the page.
  set_idle(true);
  bhttp::async_read_header(stream_, buffer_, *parser_,
                           beast::bind_front_handler(&http_session::on_header, shared_from_this()));
}

void http_session::on_header(beast::error_code ec, std::size_t) {
  set_idle(false);
  if (ec == bhttp::error::header_limit)
    return refuse(431, "the request head is over " + std::to_string(header_limit) + " bytes");
  if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
      ec == net::error::operation_aborted || ec == net::error::connection_reset ||
      ec == net::error::eof)
    return close();
  if (ec) return refuse(400, "not an HTTP request: " + ec.message());

  const auto& request = parser_->get();
  const auto host = request.find(bhttp::field::host);
  TWebRequest web_request;
  web_request.Method = request.method_string();
  web_request.Target = request.target();
  web_request.Host = host == request.end() ? std::string_view() : std::string_view(host->value());
  web_request.Repeated_Host = request.count(bhttp::field::host) > 1;
  for (const auto& field : boost::make_iterator_range(request.equal_range("Sec-Fetch-Site"))) {
    if (web_request.Fetch_Site)
      web_request.Fetch_Site->append(", ");
    else
      web_request.Fetch_Site.emplace();
    web_request.Fetch_Site->append(field.value());
  }
  web_request.Has_Body = parser_->chunked() || parser_->content_length().value_or(0) > 0;
  is_head_ = request.method() == bhttp::verb::head;
  TWebResponse response;
  try {
    response = Answer(web_request, site_);
  } catch (const std::exception& e) {
    // The book's store may fail to read; the page hears a failure, the operator why.
    response = TWebResponse();
    response.Status = 500;
    response.Content_Type = Json_Type;
    response.Body = ErrorJson("the records could not be read");
    if (site_.Options.Report_Failure) site_.Options.Report_Failure(e.what());
  }
  if (response.Query) return start_query(std::move(response.Query));
  answer(std::move(response));
}

void http_session::start_query(std::function<TWebResponse()> query) {
  if (!site_.Queries) return answer(query());
  // The session goes back to the web thread with the response; the last hold on it must
  // never be let go on a reading thread.
  TQueryPool::TJob job = [self = shared_from_this(), executor = stream_.get_executor(),
                          query = std::move(query)]() mutable {
    TWebResponse response = query();
    net::post(executor, [self = std::move(self), response = std::move(response)]() mutable {
      self->answer(std::move(response));
    });
  };
  if (site_.Queries->Run(job)) return;
  TWebResponse busy;
  busy.Status = 503;
  busy.Content_Type = Json_Type;
  busy.Body = ErrorJson("the page has too many queries waiting; try again");
  answer(std::move(busy));
}

void http_session::refuse(unsigned status, std::string_view reason) {
  is_head_ = false;
  TWebResponse response;
  response.Status = status;
  response.Content_Type = "text/plain; charset=utf-8";
  response.Body = std::string(reason) + "\n";
  response.Close = true;
  answer(std::move(response));
}

template <class Body>
void http_session::set_fields(bhttp::response<Body>& message, const TWebResponse& response) {
  message.set(bhttp::field::content_type, response.Content_Type);
  for (const auto& [name, value] : Security_Headers) message.set(name, value);
  // The page's files are looked at again each time, so a newer program's page is used.
  message.set(bhttp::field::cache_control, response.Cacheable ? "no-cache" : "no-store");
  if (response.Allow) message.set(bhttp::field::allow, "GET, HEAD");
}

void http_session::answer(TWebResponse response) {
  const unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
  const bool keep_alive = !response.Close && !response.Events && parser_ &&
                          parser_->is_header_done() && parser_->keep_alive();
  const auto status = static_cast<bhttp::status>(response.Status);
  if (is_head_ || response.Events) {
    auto message = std::make_shared<bhttp::response<bhttp::empty_body>>(status, version);
    set_fields(*message, response);
    // The stream's body lasts until the connection closes: it has no length.
    if (!response.Events) message->content_length(response.Body.size());
    message->keep_alive(keep_alive);
    viewer_ = response.Events && !is_head_;
    if (viewer_ && !counted_viewer_) {
      counted_viewer_ = true;
      ++site_.Viewers;
    }
    return do_write(std::move(message));
  }
  auto message = std::make_shared<bhttp::response<bhttp::string_body>>(status, version);
  set_fields(*message, response);
  message->body() = std::move(response.Body);
  message->prepare_payload();
  message->keep_alive(keep_alive);
  do_write(std::move(message));
}

template <class Message>
void http_session::do_write(std::shared_ptr<Message> message) {
  const bool keep_alive = message->keep_alive();
  stream_.expires_after(site_.Options.Request_Timeout);
  bhttp::async_write(
      stream_, *message,
      beast::bind_front_handler(&http_session::on_write, shared_from_this(), keep_alive, viewer_));
  reply_ = std::move(message);
}

void http_session::on_write(bool keep_alive, bool events, beast::error_code ec, std::size_t) {
  reply_.reset();
  if (ec) return close();
  if (events) return start_events();
  if (!keep_alive) return do_linger();
  do_read();
}

void http_session::do_linger() {
  parser_.reset();
  set_idle(true);  // done with: the first to go
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return close();
  stream_.expires_after(linger_time);
  stream_.async_read_some(
      net::buffer(scrap_),
      beast::bind_front_handler(&http_session::on_linger_read, shared_from_this()));
}

void http_session::on_linger_read(beast::error_code ec, std::size_t bytes_transferred) {
  lingered_bytes_ += bytes_transferred;
  if (ec || lingered_bytes_ > linger_bytes) return close();
  stream_.async_read_some(
      net::buffer(scrap_),
      beast::bind_front_handler(&http_session::on_linger_read, shared_from_this()));
}

void http_session::start_events() {
  parser_.reset();
  // A viewer sends nothing more; reading only tells when it goes away.
  stream_.expires_never();
  do_watch_peer();
  site_.Tail.Join(shared_from_this(), site_.Book.Counters());
}

void http_session::do_watch_peer() {
  stream_.async_read_some(
      net::buffer(scrap_),
      beast::bind_front_handler(&http_session::on_peer_read, shared_from_this()));
}

void http_session::on_peer_read(beast::error_code ec, std::size_t) {
  if (ec) return close();
  do_watch_peer();  // what a viewer sends is of no use
}

void http_session::Send(const TEvent& event) {
  if (closed_) return;
  // One event goes whatever its size when nothing else waits; beyond that the viewer is
  // not keeping up.
  if (unsent_bytes_ > 0 && unsent_bytes_ + event->size() > site_.Options.Max_Viewer_Backlog)
    return close();
  unsent_bytes_ += event->size();
  queued_.push_back(event);
  if (in_flight_.empty()) do_write_events();
}

void http_session::do_write_events() {
  std::vector<net::const_buffer> buffers;
  while (!queued_.empty() && in_flight_.size() < events_per_write) {
    in_flight_.push_back(std::move(queued_.front()));
    queued_.pop_front();
    buffers.emplace_back(net::buffer(*in_flight_.back()));
  }
  // The read that watches the peer has no deadline; this sets the write's only.
  stream_.expires_after(site_.Options.Request_Timeout);
  net::async_write(stream_, buffers,
                   beast::bind_front_handler(&http_session::on_events_written, shared_from_this()));
}

void http_session::on_events_written(beast::error_code ec, std::size_t) {
  if (ec || closed_) return close();
  for (const TEvent& event : in_flight_) unsent_bytes_ -= event->size();
  in_flight_.clear();
  if (!queued_.empty()) do_write_events();
}

void http_session::close() {
  if (closed_) return;
  closed_ = true;
  set_idle(false);
  release();
  if (viewer_) site_.Tail.Leave(this);
  queued_.clear();
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  stream_.close();
}

}  // namespace

void ServeConnection(net::io_context& Io, int Socket, bool Ipv6, TSite& Site) {
  beast::error_code ec;
  tcp::socket socket(Io);
  socket.assign(Ipv6 ? tcp::v6() : tcp::v4(), Socket, ec);
  if (ec) return;
  std::make_shared<http_session>(std::move(socket), Site)->run();
}

}  // namespace portico::web
