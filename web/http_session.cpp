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
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/range/iterator_range.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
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
    beast::error_code ec;
    const auto peer = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_address_ = peer.address().to_string();
  }
  ~http_session() override {
    set_idle(false);
    release();
    // The server stops while this one waits: what would have answered it lets go.
    if (wait_cancel_) wait_cancel_();
  }
  http_session(const http_session&) = delete;
  http_session& operator=(const http_session&) = delete;

  void run() { do_read(); }

  void Send(const TEvent& event) override;
  void CloseIdle() override { close(); }

 private:
  void do_read();
  void on_header(beast::error_code ec, std::size_t bytes_transferred);
  TWebRequest make_request(const bhttp::request_header<>& request) const;
  void handle(const TWebRequest& request);
  void read_body();
  void on_body(beast::error_code ec, std::size_t bytes_transferred);
  void start_query(std::function<TWebResponse()> query);
  void start_wait(TWait wait);
  void start_stream(TWebResponse response);
  void on_stream_head(beast::error_code ec, std::size_t bytes_transferred);
  void pull_stream();
  void on_stream_piece(std::optional<std::string> piece, bool failed);
  void on_stream_written(bool last, beast::error_code ec, std::size_t bytes_transferred);
  void on_wait_answer(std::uint64_t number, TWebResponse response);
  void on_wait_timeout(std::uint64_t number, beast::error_code ec);
  void stop_waiting(bool cancel);
  void do_watch_waiter();
  void on_waiter_read(beast::error_code ec, std::size_t bytes_transferred);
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
  // The parser once a request's body is wanted: the head's parser, moved.
  std::optional<bhttp::request_parser<bhttp::string_body>> body_parser_;
  TSite& site_;
  std::string peer_address_;
  // Of the request being answered.
  unsigned version_ = 11;
  bool keep_alive_ = false;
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

  // A request waiting for its answer: its number (0: none), counted in the site's
  // waiters. Numbers tell a late answer from the answer to this connection's next wait.
  std::uint64_t waiting_ = 0;
  std::uint64_t waits_ = 0;
  bool counted_waiter_ = false;
  std::function<void()> wait_cancel_;

  // An export being sent: its head (and serializer) while it is written, what makes its
  // pieces (called on a reading thread, one call at a time), and the piece being written.
  // Counted in the site's exports.
  using stream_head = bhttp::response<bhttp::empty_body>;
  std::shared_ptr<stream_head> stream_head_;
  std::optional<bhttp::response_serializer<bhttp::empty_body>> stream_serializer_;
  std::shared_ptr<std::function<std::optional<std::string>()>> export_;
  std::string stream_piece_;
  bool counted_export_ = false;
  std::string wait_reason_;
  net::steady_timer wait_timer_{stream_.get_executor()};
  // While a request waits, a read watches for the client going (and keeps what it
  // pipelines behind); what comes after the answer is written waits for that read's end.
  bool watching_ = false;
  enum class after_watch { nothing, read, linger } after_watch_ = after_watch::nothing;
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
  if (counted_waiter_) --site_.Waiters;
  if (counted_export_) --site_.Exports;
  counted_ = counted_viewer_ = counted_waiter_ = counted_export_ = false;
}

void http_session::do_read() {
  parser_.emplace();
  body_parser_.reset();
  version_ = 11;
  keep_alive_ = false;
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
  version_ = request.version();
  keep_alive_ = parser_->keep_alive();
  TWebRequest web_request = make_request(request);
  web_request.Has_Body = parser_->chunked() || parser_->content_length().value_or(0) > 0;
  if (parser_->content_length()) web_request.Content_Length = *parser_->content_length();
  handle(web_request);
}

TWebRequest http_session::make_request(const bhttp::request_header<>& request) const {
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
  if (request.count(bhttp::field::authorization) == 1)
    web_request.Authorization = request[bhttp::field::authorization];
  web_request.Content_Type = request[bhttp::field::content_type];
  web_request.Peer_Address = peer_address_;
  return web_request;
}

void http_session::handle(const TWebRequest& web_request) {
  is_head_ = web_request.Method == "HEAD";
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
  if (response.Read_Body && !web_request.Body) return read_body();
  if (response.Query) return start_query(std::move(response.Query));
  if (response.Wait) return start_wait(std::move(*response.Wait));
  if (response.Stream) return start_stream(std::move(response));
  answer(std::move(response));
}

void http_session::read_body() {
  body_parser_.emplace(std::move(*parser_));
  body_parser_->body_limit(site_.Options.Max_Body_Bytes);
  stream_.expires_after(site_.Options.Request_Timeout);
  bhttp::async_read(stream_, buffer_, *body_parser_,
                    beast::bind_front_handler(&http_session::on_body, shared_from_this()));
}

void http_session::on_body(beast::error_code ec, std::size_t) {
  if (ec == bhttp::error::body_limit) {
    TWebResponse response =
        ErrorResponse(413, "a request's body is at most " +
                               std::to_string(site_.Options.Max_Body_Bytes) + " bytes");
    response.Close = true;
    return answer(std::move(response));
  }
  if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
      ec == net::error::operation_aborted || ec == net::error::connection_reset ||
      ec == net::error::eof || ec == bhttp::error::partial_message)
    return close();
  if (ec) return refuse(400, "not an HTTP request body: " + ec.message());
  const auto& request = body_parser_->get();
  keep_alive_ = body_parser_->keep_alive();
  TWebRequest web_request = make_request(request);
  web_request.Has_Body = true;
  web_request.Content_Length = request.body().size();
  web_request.Body = request.body();
  handle(web_request);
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

void http_session::start_wait(TWait wait) {
  if (site_.Waiters >= site_.Options.Max_Waiters)
    return answer(ErrorResponse(503, "the page has as many requests waiting as it takes (" +
                                         std::to_string(site_.Options.Max_Waiters) +
                                         "); try again later"));
  ++site_.Waiters;
  counted_waiter_ = true;
  const std::uint64_t number = ++waits_;
  waiting_ = number;
  wait_reason_ = std::move(wait.Timeout_Reason);
  // The answer may come from any thread, once; it goes to this connection through the web
  // thread's context while the server runs, and is dropped when the connection has gone
  // or waits no more for it.
  TRespond respond = [weak = weak_from_this(), gate = site_.Wait_Gate,
                      executor = stream_.get_executor(), number,
                      once = std::make_shared<std::atomic_flag>()](TWebResponse response) {
    if (once->test_and_set()) return;
    const std::lock_guard<std::mutex> lock(gate->Mutex);
    if (!gate->Open) return;
    net::post(executor, [weak, number, response = std::move(response)]() mutable {
      if (const auto self = weak.lock()) self->on_wait_answer(number, std::move(response));
    });
  };
  wait_timer_.expires_after(wait.Timeout);
  wait_timer_.async_wait(
      beast::bind_front_handler(&http_session::on_wait_timeout, shared_from_this(), number));
  stream_.expires_never();
  do_watch_waiter();
  try {
    wait_cancel_ = wait.Start(std::move(respond));
  } catch (const std::exception& e) {
    if (site_.Options.Report_Failure) site_.Options.Report_Failure(e.what());
    stop_waiting(false);
    answer(ErrorResponse(500, "the request could not be handled"));
  }
}

void http_session::start_stream(TWebResponse response) {
  if (!is_head_ && site_.Exports >= site_.Options.Max_Exports)
    return answer(ErrorResponse(503, "the page is sending as many exports as it takes at once (" +
                                         std::to_string(site_.Options.Max_Exports) +
                                         "); try again when one has finished"));
  auto head = std::make_shared<stream_head>(static_cast<bhttp::status>(response.Status), version_);
  set_fields(*head, response);
  head->keep_alive(keep_alive_);
  // Its length is known only at its end.
  head->chunked(true);
  if (!is_head_) {
    ++site_.Exports;
    counted_export_ = true;
    export_ =
        std::make_shared<std::function<std::optional<std::string>()>>(std::move(response.Stream));
  }
  stream_head_ = std::move(head);
  stream_serializer_.emplace(*stream_head_);
  stream_.expires_after(site_.Options.Request_Timeout);
  bhttp::async_write_header(
      stream_, *stream_serializer_,
      beast::bind_front_handler(&http_session::on_stream_head, shared_from_this()));
}

void http_session::on_stream_head(beast::error_code ec, std::size_t) {
  stream_serializer_.reset();
  stream_head_.reset();
  if (ec) return close();
  // A HEAD request is done with its head.
  if (!export_) return on_write(keep_alive_, false, ec, 0);
  pull_stream();
}

void http_session::pull_stream() {
  // Reading the next piece may take a while; the deadline is the writes' only.
  stream_.expires_never();
  auto make = export_;
  auto job = [self = shared_from_this(), executor = stream_.get_executor(),
              make = std::move(make)]() mutable {
    std::optional<std::string> piece;
    bool failed = false;
    try {
      piece = (*make)();
    } catch (const std::exception& e) {
      failed = true;
      if (self->site_.Options.Report_Failure)
        self->site_.Options.Report_Failure(std::string("an export failed: ") + e.what());
    }
    // The session goes back to the web thread: the last hold on it is never let go on a
    // reading thread.
    net::post(executor, [self = std::move(self), piece = std::move(piece), failed]() mutable {
      self->on_stream_piece(std::move(piece), failed);
    });
  };
  if (!site_.Queries) return job();
  site_.Queries->Continue(std::move(job));
}

void http_session::on_stream_piece(std::optional<std::string> piece, bool failed) {
  if (closed_) return;
  if (failed) return close();
  stream_.expires_after(site_.Options.Request_Timeout);
  if (!piece) {
    export_.reset();
    return net::async_write(
        stream_, bhttp::make_chunk_last(),
        beast::bind_front_handler(&http_session::on_stream_written, shared_from_this(), true));
  }
  if (piece->empty()) return pull_stream();
  stream_piece_ = std::move(*piece);
  net::async_write(
      stream_, bhttp::make_chunk(net::buffer(stream_piece_)),
      beast::bind_front_handler(&http_session::on_stream_written, shared_from_this(), false));
}

void http_session::on_stream_written(bool last, beast::error_code ec, std::size_t) {
  stream_piece_.clear();
  stream_piece_.shrink_to_fit();
  // The client gone (or not taking what is sent) ends the export.
  if (ec) return close();
  if (!last) return pull_stream();
  if (counted_export_) --site_.Exports;
  counted_export_ = false;
  on_write(keep_alive_, false, ec, 0);
}

void http_session::on_wait_answer(std::uint64_t number, TWebResponse response) {
  if (closed_ || waiting_ != number) return;
  stop_waiting(false);
  // A waiting request is answered with a plain response.
  response.Query = nullptr;
  response.Wait.reset();
  response.Events = response.Read_Body = false;
  answer(std::move(response));
}

void http_session::on_wait_timeout(std::uint64_t number, beast::error_code ec) {
  if (ec || closed_ || waiting_ != number) return;
  stop_waiting(true);
  answer(ErrorResponse(408, wait_reason_));
}

void http_session::stop_waiting(bool cancel) {
  waiting_ = 0;
  if (counted_waiter_) --site_.Waiters;
  counted_waiter_ = false;
  wait_timer_.cancel();
  // The watching read ends (operation_aborted, or with what it had read).
  beast::error_code ec;
  stream_.socket().cancel(ec);
  const std::function<void()> take_back = std::move(wait_cancel_);
  wait_cancel_ = nullptr;
  if (cancel && take_back) take_back();
}

void http_session::do_watch_waiter() {
  const std::size_t room = std::min<std::size_t>(1024, buffer_.max_size() - buffer_.size());
  // A client that pipelines more than the buffer holds behind a waiting request is not
  // waited for.
  if (room == 0) return close();
  watching_ = true;
  stream_.async_read_some(
      buffer_.prepare(room),
      beast::bind_front_handler(&http_session::on_waiter_read, shared_from_this()));
}

void http_session::on_waiter_read(beast::error_code ec, std::size_t bytes_transferred) {
  watching_ = false;
  if (!ec) buffer_.commit(bytes_transferred);
  if (closed_) return;
  if (waiting_ != 0) {
    // The client closed (or its connection broke): its place is free at once.
    if (ec) return close();
    return do_watch_waiter();
  }
  const after_watch next = std::exchange(after_watch_, after_watch::nothing);
  if (next == after_watch::read) return do_read();
  if (next == after_watch::linger) return do_linger();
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
  // A response without a body (204) names no type.
  if (!response.Content_Type.empty())
    message.set(bhttp::field::content_type, response.Content_Type);
  for (const auto& [name, value] : Security_Headers) message.set(name, value);
  // The page's files are looked at again each time, so a newer program's page is used.
  message.set(bhttp::field::cache_control, response.Cacheable ? "no-cache" : "no-store");
  if (!response.Allow.empty()) message.set(bhttp::field::allow, response.Allow);
  if (!response.Disposition.empty())
    message.set(bhttp::field::content_disposition, response.Disposition);
  if (response.Authenticate) message.set(bhttp::field::www_authenticate, "Bearer");
}

void http_session::answer(TWebResponse response) {
  const unsigned version = version_;
  const bool keep_alive = !response.Close && !response.Events && keep_alive_;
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
  // After a wait, the read that watched the client ends first.
  if (watching_) {
    after_watch_ = keep_alive ? after_watch::read : after_watch::linger;
    return;
  }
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
  if (waiting_ != 0) stop_waiting(true);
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
