#include "http/server/server.h"

#include "http/server/accept_loop.h"
#include "http/server/connection.h"
#include "http/server/cpu_count.h"
#include "http/server/idle_parking.h"
#include "http/server/io_types.h"
#include "http/server/lazy_trim.h"
#include "http/server/server_state.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace portico::http {

namespace net = boost::asio;
using namespace server_detail;

namespace {

// How long Stop lets the connections close themselves (and raise their disconnect events)
// before it abandons what is left.
constexpr auto stop_grace = std::chrono::milliseconds(500);

// The workers run a little below the I/O threads, so that a card read arriving while a
// large request is decoded wins the core.
constexpr int worker_niceness = 5;

// Blocks from this size on (a body of several megabytes) are mapped on their own and
// unmapped when freed; smaller ones come from the heap, whose free top is kept up to
// heap_top_bytes for the next large request while large requests come (lazy_trim).
constexpr int large_block_bytes = 4 * 1024 * 1024;
constexpr int heap_top_bytes = 64 * 1024 * 1024;
// How long after the last large request the heap is trimmed.
constexpr auto trim_quiet = std::chrono::seconds(1);

// Runs ioc until it stops; an exception escaping a handler does not end the thread, and
// is told to report (when there is one).
void run_until_stopped(net::io_context& ioc,
                       const std::function<void(const std::string&)>& report) {
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (const std::exception& e) {
      if (report) report(e.what());
    } catch (...) {
      if (report) report("unknown failure");
    }
  }
}

}  // namespace

class TServer::TImpl {
 public:
  TImpl(TServerOptions options, TRequestEvent on_request, TConnectionEvent on_connect,
        TConnectionEvent on_disconnect) {
    state_.options = std::move(options);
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
  void run_pool_thread(net::io_context& ioc);
  void stop_workers();

  server_state state_;
  mutable std::mutex control_mutex_;  // Start and Stop, one at a time
  // One io_context per pool thread: a connection's handlers run on one thread, and a
  // handler never wakes another thread to run the next step of the same request.
  std::vector<std::unique_ptr<net::io_context>> contexts_;
  std::vector<net::executor_work_guard<executor_type>> work_;
  std::vector<std::shared_ptr<accept_loop>> accept_loops_;
  std::vector<std::shared_ptr<idle_parking>> parkings_;  // one per context
  std::vector<std::thread> threads_;
  // Requests with large bodies are converted and handed over here.
  std::unique_ptr<net::io_context> workers_;
  std::optional<net::executor_work_guard<executor_type>> workers_work_;
  std::unique_ptr<lazy_trim> trim_;  // on workers_
  std::vector<std::thread> worker_threads_;
  std::vector<std::string> addresses_;
  std::atomic<bool> active_{false};
  std::atomic<std::uint16_t> port_{0};

  std::mutex pool_mutex_;
  std::condition_variable pool_done_;
  unsigned running_ = 0;
};

void TServer::TImpl::start() {
  std::lock_guard lock(control_mutex_);
  if (!contexts_.empty()) return;
  unsigned const threads = state_.options.Threads ? state_.options.Threads : UsableCpuCount();
  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<net::io_context*> pool;
  for (unsigned i = 0; i < threads; ++i) {
    contexts.push_back(std::make_unique<net::io_context>(1));
    pool.push_back(contexts.back().get());
  }
  // A large request's blocks (its body, its parameter list, its log entry) come from the
  // heap and go back to it, for the next large request to reuse: mapping each one on its
  // own and trimming the heap on every free would cost page faults and system calls per
  // request. What a burst grew is given back by lazy_trim once the burst is over.
  mallopt(M_MMAP_THRESHOLD, large_block_bytes);
  state_.max_connections = state_.options.Max_Connections
                               ? state_.options.Max_Connections
                               : DefaultMaxConnections(RaiseDescriptorLimit());
  // Throws when it cannot listen; nothing has started yet.
  auto acceptors = open_acceptors(*contexts.front(), state_.options.Port, state_.options.Backlog,
                                  state_.options.Bind_Addresses);

  port_ = acceptors.front().local_endpoint().port();
  addresses_.clear();
  for (auto& a : acceptors) addresses_.push_back(a.local_endpoint().address().to_string());
  state_.reset();
  state_.make_idle_lists(threads);
  contexts_ = std::move(contexts);
  for (auto& c : contexts_) work_.emplace_back(c->get_executor());
  for (std::size_t i = 0; i < contexts_.size(); ++i) {
    parkings_.push_back(std::make_shared<idle_parking>(state_, *contexts_[i], i));
    parkings_.back()->run();
  }
  for (auto& a : acceptors) {
    accept_loops_.push_back(std::make_shared<accept_loop>(state_, pool, std::move(a)));
    accept_loops_.back()->run();
  }
  unsigned const workers = std::max(1u, threads / 2);
  workers_ = std::make_unique<net::io_context>(static_cast<int>(workers));
  workers_work_.emplace(workers_->get_executor());
  state_.workers = workers_.get();
  trim_ = std::make_unique<lazy_trim>(*workers_, trim_quiet, heap_top_bytes);
  state_.trim = trim_.get();
  for (unsigned i = 0; i < workers; ++i)
    worker_threads_.emplace_back([this, &ioc = *workers_] {
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), worker_niceness);
      run_until_stopped(ioc, state_.options.Report_Failure);
    });
  running_ = threads;
  for (auto& c : contexts_) threads_.emplace_back([this, &ioc = *c] { run_pool_thread(ioc); });
  active_ = true;
}

void TServer::TImpl::run_pool_thread(net::io_context& ioc) {
  run_until_stopped(ioc, state_.options.Report_Failure);
  std::lock_guard lock(pool_mutex_);
  if (--running_ == 0) pool_done_.notify_all();
}

void TServer::TImpl::stop_workers() {
  // Requests not yet begun are dropped (their connections are closed); the one under
  // way finishes, and its reply goes nowhere.
  workers_work_.reset();
  workers_->stop();
  for (auto& t : worker_threads_) t.join();
  worker_threads_.clear();
  state_.workers = nullptr;
  state_.trim = nullptr;
  trim_.reset();
  workers_.reset();
}

void TServer::TImpl::stop() {
  std::lock_guard lock(control_mutex_);
  if (contexts_.empty()) return;
  active_ = false;
  for (auto& l : accept_loops_) l->stop();
  for (auto& p : parkings_) p->stop();
  for (auto& c : state_.begin_stop()) c->stop();
  // Without the guards the pool ends once the closes above have run. Requests that wait
  // for the application hold no pending operation, so they do not hold the pool up.
  work_.clear();
  {
    std::unique_lock pool_lock(pool_mutex_);
    if (!pool_done_.wait_for(pool_lock, stop_grace, [this] { return running_ == 0; }))
      for (auto& c : contexts_) c->stop();
  }
  for (auto& t : threads_) t.join();
  threads_.clear();
  stop_workers();
  // The application may still hold contexts: cut them off before the I/O objects go.
  for (auto& c : state_.snapshot()) c->detach_request();
  accept_loops_.clear();
  parkings_.clear();
  // Destroys what is still queued, and the connections it held (each only on its own
  // context's queue).
  contexts_.clear();
}

TServerReply FailureReply(std::string Message) {
  return {500, Plain_Text_Content_Type, std::move(Message)};
}

std::size_t RaiseDescriptorLimit() {
  rlimit Limit{};
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0) return 1024;
  if (Limit.rlim_cur < Limit.rlim_max) {
    rlimit Raised = Limit;
    Raised.rlim_cur = Limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &Raised) == 0) Limit = Raised;
  }
  return Limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                         : static_cast<std::size_t>(Limit.rlim_cur);
}

std::size_t DefaultMaxConnections(std::size_t Descriptor_Limit) {
  // The rest of the program (listeners, the capture, the log, the window's own) needs
  // descriptors too.
  const std::size_t Reserve = std::max<std::size_t>(64, Descriptor_Limit / 20);
  return Descriptor_Limit > 2 * Reserve ? Descriptor_Limit - Reserve : Descriptor_Limit / 2;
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
