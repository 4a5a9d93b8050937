// One accepted connection: reads its requests one after the other (pipelined ones from
// the bytes already buffered), hands GET, HEAD and POST to the application and writes its
// reply, answers bad input and other methods by itself, and enforces the request and idle
// timeouts; what the bytes of a request make is its request_reader's to say. Everything
// runs on the thread of the connection's io_context, but for the conversion and hand-over
// of a request with a large body, which runs on a worker; the pending handlers keep it
// alive, and while the application works on a request its request_slot does.
//
// Between requests the connection holds no parser and only a small read buffer.
#pragma once

#include "http/server/io_types.h"
#include "http/server/request_reader.h"
#include "http/server/server.h"
#include "http/server/server_state.h"

#include <boost/beast/core/error.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portico::http::server_detail {

struct server_state;
struct request_slot;

class connection : public std::enable_shared_from_this<connection> {
 public:
  // Context_Index: which of the server's I/O contexts the socket belongs to.
  connection(server_state& state, socket_type socket, std::size_t context_index);
  ~connection();
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  // Starts serving (after the accept); from any thread.
  void run();
  // Closes the connection at once, from any thread.
  void stop();
  // Lets go of the request under way. Only once the I/O threads have ended.
  void detach_request();

  // With the slot's lock held, and only while the slot still has its owner (request_context
  // and the connection's own failure path both do so); from any thread.
  void post_reply(std::shared_ptr<request_slot> slot, TServerReply reply, TReplySent on_sent);
  // Whether the calling thread is the one that runs this connection's handlers.
  bool on_own_thread() { return socket_.get_executor().running_in_this_thread(); }
  // From the connection's own thread, without the slot's lock: writes the reply now.
  void reply_now(const std::shared_ptr<request_slot>& slot, const TServerReply& reply,
                 TReplySent on_sent) {
    on_reply(slot, reply, std::move(on_sent));
  }
  void post_after(std::shared_ptr<request_slot> slot, std::chrono::milliseconds delay,
                  std::function<void()> then);
  void post_abandon(std::shared_ptr<request_slot> slot);
  void post_resume(std::shared_ptr<request_slot> slot);

 private:
  using clock = std::chrono::steady_clock;

  // The idle lists are server_state's: they link the connections through idle_, under
  // their mutexes; the connection itself never touches them.
  friend struct server_state;

  void on_start();
  void do_wait_request();
  void on_idle_read(boost::beast::error_code ec, std::size_t bytes_transferred);
  // Parking (server_state's, from this connection's thread): the idle read is cancelled,
  // and the connection waits for its next byte without a read buffer.
  void park();
  void do_park();
  void on_parked_readable(boost::beast::error_code ec);
  void do_read_header();
  // Acts on what the reader made of the head so far: reads more until it is complete.
  void on_head_step(read_step step);
  void on_head_read(boost::beast::error_code ec, std::size_t bytes_transferred);
  void on_header();
  void on_continue_sent(boost::beast::error_code ec, std::size_t bytes_transferred);
  // Acts on what the reader made of the body so far: reads more until it is complete.
  void on_body_step(read_step step);
  void on_read_body(boost::beast::error_code ec, std::size_t bytes_transferred);
  // Answers a request that could not be read, or reports it lost and closes.
  void fail_read(read_failure failure);
  void dispatch_request();

  void on_reply(const std::shared_ptr<request_slot>& slot, const TServerReply& reply,
                TReplySent on_sent);
  void on_after(const std::shared_ptr<request_slot>& slot, std::chrono::milliseconds delay,
                std::function<void()> then);
  void end_request();
  // From a reply's On_Sent: no next request is read until the returned function is called
  // (the hold's slot_ keeps the connection alive meanwhile, as a request's does).
  TResume hold_next_read();
  void on_resume(const std::shared_ptr<request_slot>& slot);

  // The component's own answer to bad input or a refused method, reported with its
  // reason; closes afterwards.
  void reply_error(unsigned status, std::string reason, std::string_view extra_headers = {});
  // Tells the application of a refused request or a lost one (status 0).
  void report(unsigned status, std::string reason);
  // Writes a serialised reply; what cannot leave at once is copied to the write buffer.
  void do_write(std::string_view message, bool keep_alive);
  // Within a delivery: writes what it can of Message without waiting; gives how much.
  std::size_t try_write(std::string_view message, boost::beast::error_code& ec);
  void on_write(bool keep_alive, boost::beast::error_code ec, std::size_t bytes_transferred);

  // Closing after a reply: stop sending, then drain what the peer still sends until it
  // closes (bounded), so that the reply is not lost to a reset.
  void do_linger();
  void on_linger_readable(boost::beast::error_code ec);
  void close_now();

  void set_deadline(clock::time_point deadline);
  void wait_timer();
  void on_timer(boost::beast::error_code ec);

  server_state& state_;
  socket_type socket_;
  timer_type timer_;
  clock::time_point deadline_ = clock::time_point::max();
  // The connection's places among the open ones (server_state's, under its mutex) and
  // among the idle ones of its context (under that list's mutex).
  open_link open_;
  idle_link idle_;
  request_reader reader_;

  TReplySent on_sent_;             // for the reply being written
  unsigned app_reply_status_ = 0;  // the application's reply being written, else 0
  std::uint32_t const context_index_;
  TConnectionInfo info_;
  // The request under way while the application works on it; or, after a reply whose
  // On_Sent held the connection, the hold's until it is resumed.
  std::shared_ptr<request_slot> slot_;
  // What most connections never need, made on first use: every idle connection would
  // pay for it otherwise.
  struct seldom_parts {
    // A reply written through the reactor (given outside a delivery, or not sent whole).
    std::string write_buffer;
    // The application's delays under way.
    std::vector<std::unique_ptr<timer_type>> delay_timers;
    // Drained while closing.
    std::size_t lingered_bytes = 0;
  };
  seldom_parts& seldom();
  std::unique_ptr<seldom_parts> seldom_;
  bool keep_alive_ = true;
  bool is_head_ = false;
  // A reply written whole while the application still had the request (delivering_):
  // on_write runs once the application has returned.
  struct pending_write {
    bool keep_alive;
  };
  std::optional<pending_write> written_;
  bool delivering_ = false;
  bool timer_armed_ = false;
  bool parked_ = false;     // waiting without a read buffer, or about to
  bool finishing_ = false;  // dispatch_request is running on_write for written_
  bool on_worker_ = false;  // the request under way is the workers' (a large body)
  bool registered_ = false;
  bool connected_ = false;
  bool closed_ = false;
};

}  // namespace portico::http::server_detail
