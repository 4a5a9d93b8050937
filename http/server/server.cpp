#include "http/server/server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "http/server/connection.h"
#include "http/server/listener.h"
#include "http/server/server_state.h"

namespace portico::http {

namespace net = boost::asio;
using namespace server_detail;

namespace {

// How long Stop lets the connections close themselves (and raise their disconnect events)
// before it abandons what is left.
constexpr auto stop_grace = std::chrono::milliseconds(500);

}  // namespace

class TServer::TImpl {
 public:
  TImpl(TServerOptions options, TRequestEvent on_request, TConnectionEvent on_connect,
        TConnectionEvent on_disconnect) {
    state_.options = options;
    state_.on_request = std::move(on_request);
    state_.on_connect = std::move(on_connect);
    state_.on_disconnect = std::move(on_disconnect);
  }
  ~TImpl() { stop(); }

  void start();
  void stop();
  bool active() const { return active_.load(); }
  std::uint16_t port() const { return port_.load(); }
  std::vector<std::string> addresses() const {
    std::lock_guard lock(control_mutex_);
    return addresses_;
  }

 private:
  void run_pool_thread();

  server_state state_;
  mutable std::mutex control_mutex_;  // Start and Stop, one at a time
  std::unique_ptr<net::io_context> ioc_;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  std::vector<std::shared_ptr<listener>> listeners_;
  std::vector<std::thread> threads_;
  std::vector<std::string> addresses_;
  std::atomic<bool> active_{false};
  std::atomic<std::uint16_t> port_{0};

  std::mutex pool_mutex_;
  std::condition_variable pool_done_;
  unsigned running_ = 0;
};

void TServer::TImpl::start() {
  std::lock_guard lock(control_mutex_);
  if (ioc_) return;
  unsigned const threads = state_.options.Threads
                               ? state_.options.Threads
                               : std::max(1u, std::thread::hardware_concurrency());
  auto ioc = std::make_unique<net::io_context>(static_cast<int>(threads));
  auto acceptors = open_acceptors(*ioc, state_.options.Port,
                                  state_.options.Backlog);  // throws when it cannot listen

  port_ = acceptors.front().local_endpoint().port();
  addresses_.clear();
  for (auto& a : acceptors) addresses_.push_back(a.local_endpoint().address().to_string());
  state_.reset();
  ioc_ = std::move(ioc);
  work_.emplace(ioc_->get_executor());
  for (auto& a : acceptors) {
    listeners_.push_back(std::make_shared<listener>(state_, *ioc_, std::move(a)));
    listeners_.back()->run();
  }
  running_ = threads;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run_pool_thread(); });
  active_ = true;
}

void TServer::TImpl::run_pool_thread() {
  for (;;) {
    try {
      ioc_->run();
      break;
    } catch (...) {
      // An event handler of the application threw; the pool thread carries on.
    }
  }
  std::lock_guard lock(pool_mutex_);
  if (--running_ == 0) pool_done_.notify_all();
}

void TServer::TImpl::stop() {
  std::lock_guard lock(control_mutex_);
  if (!ioc_) return;
  active_ = false;
  for (auto& l : listeners_) l->stop();
  for (auto& c : state_.begin_stop()) c->stop();
  // Without the guard the pool ends once the closes above have run. Requests that wait
  // for the application hold no pending operation, so they do not hold the pool up.
  work_.reset();
  {
    std::unique_lock pool_lock(pool_mutex_);
    if (!pool_done_.wait_for(pool_lock, stop_grace, [this] { return running_ == 0; })) ioc_->stop();
  }
  for (auto& t : threads_) t.join();
  threads_.clear();
  // The application may still hold contexts: cut them off before the I/O objects go.
  for (auto& c : state_.snapshot()) c->detach_request();
  listeners_.clear();
  ioc_.reset();  // destroys what is still queued, and the connections it held
}

TServer::TServer(TServerOptions Options, TRequestEvent On_Request, TConnectionEvent On_Connect,
                 TConnectionEvent On_Disconnect)
    : FImpl(std::make_unique<TImpl>(std::move(Options), std::move(On_Request),
                                    std::move(On_Connect), std::move(On_Disconnect))) {}

TServer::~TServer() = default;

void TServer::Start() { FImpl->start(); }
void TServer::Stop() { FImpl->stop(); }
bool TServer::Active() const { return FImpl->active(); }
std::uint16_t TServer::Port() const { return FImpl->port(); }
std::vector<std::string> TServer::Addresses() const { return FImpl->addresses(); }

}  // namespace portico::http
