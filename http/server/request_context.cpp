#include "http/server/request_context.h"

#include "http/server/connection.h"

namespace portico::http::server_detail {

void request_slot::release() {
  // The last reference may go with it; destroy it outside the lock.
  std::shared_ptr<connection> gone;
  std::lock_guard lock(mutex);
  gone.swap(owner);
}

request_context::request_context(TConnectionInfo info, bool is_head,
                                 std::shared_ptr<request_slot> slot)
    : info_(std::move(info)), is_head_(is_head), slot_(std::move(slot)) {}

request_context::~request_context() {
  if (replied_.load()) return;
  std::lock_guard lock(slot_->mutex);
  if (slot_->owner) slot_->owner->post_abandon(slot_);
}

void request_context::After(std::chrono::milliseconds Delay, std::function<void()> Then) {
  // Posting under the lock: the server's teardown empties every slot before it destroys
  // the I/O context, so a post that got through lands in a context that still exists.
  std::lock_guard lock(slot_->mutex);
  if (slot_->owner) slot_->owner->post_after(slot_, Delay, std::move(Then));
}

void request_context::Reply(TServerReply Reply, TReplySent On_Sent) {
  if (replied_.exchange(true)) return;
  std::unique_lock lock(slot_->mutex);
  if (!slot_->owner) return;
  // Answered on the connection's own thread (a request decoded where it was read): written
  // at once, without a trip through the queue. Its context cannot go away meanwhile.
  if (slot_->owner->on_own_thread()) {
    std::shared_ptr<connection> owner = slot_->owner;
    lock.unlock();
    return owner->reply_now(slot_, Reply, std::move(On_Sent));
  }
  slot_->owner->post_reply(slot_, std::move(Reply), std::move(On_Sent));
}

}  // namespace portico::http::server_detail
