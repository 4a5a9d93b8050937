#include "http/server/server_state.h"

#include "http/server/connection.h"

namespace portico::http::server_detail {

bool server_state::add(connection* c) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  c->open_ = {nullptr, open_first_};
  if (open_first_ != nullptr) open_first_->open_.prev = c;
  open_first_ = c;
  ++open_count_;
  return true;
}

void server_state::make_idle_lists(std::size_t contexts) {
  std::lock_guard lock(mutex_);
  while (idle_lists_.size() < contexts) idle_lists_.push_back(std::make_unique<idle_list>());
  while (read_buffers_.size() < contexts)
    read_buffers_.push_back(std::make_unique<buffer_pool>(read_block_bytes));
  while (timer_waits_.size() < contexts)
    timer_waits_.push_back(std::make_unique<buffer_pool>(timer_wait_block_bytes));
}

void server_state::remove(connection* c) {
  {
    idle_list& list = *idle_lists_[c->context_index_];
    std::lock_guard lock(list.mutex);
    unlink_idle(list, c);
  }
  std::lock_guard lock(mutex_);
  open_link& link = c->open_;
  (link.prev ? link.prev->open_.next : open_first_) = link.next;
  if (link.next != nullptr) link.next->open_.prev = link.prev;
  link = {};
  --open_count_;
}

std::size_t server_state::open_count() {
  std::lock_guard lock(mutex_);
  return open_count_;
}

void server_state::unlink_idle(idle_list& list, connection* c) {
  idle_link& link = c->idle_;
  if (!link.listed) return;
  idle_chain& chain = link.parked ? list.parked : list.waiting;
  (link.prev ? link.prev->idle_.next : chain.first) = link.next;
  (link.next ? link.next->idle_.prev : chain.last) = link.prev;
  link = {};
}

void server_state::append(idle_chain& chain, connection* c) {
  c->idle_.prev = chain.last;
  c->idle_.next = nullptr;
  c->idle_.listed = true;
  (chain.last ? chain.last->idle_.next : chain.first) = c;
  chain.last = c;
}

void server_state::now_idle(connection* c, std::chrono::steady_clock::time_point since) {
  idle_list& list = *idle_lists_[c->context_index_];
  std::lock_guard lock(list.mutex);
  unlink_idle(list, c);
  c->idle_.since = since;
  append(list.waiting, c);
}

std::chrono::steady_clock::time_point server_state::park_idle(
    std::size_t index, std::chrono::steady_clock::time_point now) {
  idle_list& list = *idle_lists_[index];
  std::vector<std::shared_ptr<connection>> expired;
  std::chrono::steady_clock::time_point next_expiry = std::chrono::steady_clock::time_point::max();
  {
    std::lock_guard lock(list.mutex);
    // The parked part is in the order they began to wait: those timed out are at its head.
    while (list.parked.first != nullptr &&
           list.parked.first->idle_.since + options.Idle_Timeout <= now) {
      connection* c = list.parked.first;
      unlink_idle(list, c);
      // Null when it is being destroyed (its destructor waits for this lock in remove).
      if (auto alive = c->weak_from_this().lock()) expired.push_back(std::move(alive));
    }
    const auto before = now - options.Park_After;
    while (list.waiting.first != nullptr && list.waiting.first->idle_.since <= before) {
      connection* c = list.waiting.first;
      const auto since = c->idle_.since;
      unlink_idle(list, c);
      c->idle_.since = since;
      append(list.parked, c);
      c->idle_.parked = true;
      // Only cancels the connection's read, whose handler runs later on this thread.
      c->park();
    }
    if (list.parked.first != nullptr)
      next_expiry = list.parked.first->idle_.since + options.Idle_Timeout;
  }
  // Outside the lock: closing tells the application.
  for (auto& c : expired) c->close_now();
  return next_expiry;
}

void server_state::now_busy(connection* c) {
  idle_list& list = *idle_lists_[c->context_index_];
  std::lock_guard lock(list.mutex);
  unlink_idle(list, c);
}

bool server_state::close_longest_idle() {
  std::shared_ptr<connection> oldest;
  {
    // Held throughout: a connection being destroyed waits in remove() before it leaves
    // open_, so one found in a list below is still there to be looked up.
    std::lock_guard lock(mutex_);
    while (!oldest) {
      // The head of each list is its longest waiting; the oldest head goes.
      idle_list* from = nullptr;
      std::chrono::steady_clock::time_point from_since{};
      for (auto& list : idle_lists_) {
        std::lock_guard list_lock(list->mutex);
        connection* head = list->parked.first ? list->parked.first : list->waiting.first;
        if (head != nullptr && (from == nullptr || head->idle_.since < from_since)) {
          from = list.get();
          from_since = head->idle_.since;
        }
      }
      if (from == nullptr) break;
      connection* c = nullptr;
      {
        std::lock_guard list_lock(from->mutex);
        c = from->parked.first ? from->parked.first : from->waiting.first;
        if (c != nullptr) unlink_idle(*from, c);
      }
      if (c == nullptr) continue;  // became busy meanwhile
      // Still open (its destructor, if it has begun, waits for mutex_ in remove); null
      // when it is being destroyed.
      oldest = c->weak_from_this().lock();
    }
  }
  if (!oldest) return false;
  oldest->stop();
  return true;
}

std::vector<std::shared_ptr<connection>> server_state::begin_stop() {
  {
    std::lock_guard lock(mutex_);
    // Set before the snapshot: a racing add() is either in the snapshot or refused.
    stopping_ = true;
  }
  return snapshot();
}

std::vector<std::shared_ptr<connection>> server_state::snapshot() {
  std::vector<std::shared_ptr<connection>> alive;
  std::lock_guard lock(mutex_);
  alive.reserve(open_count_);
  for (connection* c = open_first_; c != nullptr; c = c->open_.next)
    if (auto s = c->weak_from_this().lock()) alive.push_back(std::move(s));
  return alive;
}

void server_state::reset() {
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

}  // namespace portico::http::server_detail
