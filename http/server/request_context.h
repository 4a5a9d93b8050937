// The context the application answers through. It reaches its connection through a
// request_slot, which the connection empties when the request ends (reply written,
// connection closed, server stopped); from then on Reply and After do nothing, from any
// thread and however late, also after the server has been destroyed.
#pragma once

#include "http/server/server.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace portico::http::server_detail {

class connection;

struct request_slot {
  std::mutex mutex;
  // The connection while the request waits for its reply; empty afterwards.
  std::shared_ptr<connection> owner;

  // Empties the slot (the connection is done with this request).
  void release();
};

class request_context final : public TRequestContext {
 public:
  request_context(TConnectionInfo info, bool is_head, std::shared_ptr<request_slot> slot);
  // A context dropped without a reply closes its connection, which would otherwise
  // wait for a reply that never comes.
  ~request_context() override;

  const TConnectionInfo& Connection() const override { return info_; }
  bool Is_Head() const override { return is_head_; }
  void After(std::chrono::milliseconds Delay, std::function<void()> Then) override;
  using TRequestContext::Reply;
  void Reply(TServerReply Reply, TReplySent On_Sent) override;

 private:
  TConnectionInfo info_;
  bool is_head_;
  std::shared_ptr<request_slot> slot_;
  std::atomic<bool> replied_{false};
};

}  // namespace portico::http::server_detail
