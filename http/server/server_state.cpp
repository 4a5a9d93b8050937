#include "http/server/server_state.h"

#include "http/server/connection.h"

namespace portico::http::server_detail {

bool server_state::add(connection* c, std::weak_ptr<connection> w) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  open_.emplace(c, std::move(w));
  return true;
}

void server_state::make_idle_lists(std::size_t contexts) {
  std::lock_guard lock(mutex_);
  while (idle_lists_.size() < contexts) idle_lists_.push_back(std::make_unique<idle_list>());
  while (buffer_pools_.size() < contexts) buffer_pools_.push_back(std::make_unique<buffer_pool>());
}

void server_state::remove(connection* c) {
  {
    idle_list& list = *idle_lists_[c->context_index_];
    std::lock_guard lock(list.mutex);
    unlink_idle(list, c);
  }
  std::lock_guard lock(mutex_);
  open_.erase(c);
}

std::size_t server_state::open_count() {
  std::lock_guard lock(mutex_);
  return open_.size();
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

void server_state::park_idle(std::size_t index, std::chrono::steady_clock::time_point before) {
  idle_list& list = *idle_lists_[index];
  std::lock_guard lock(list.mutex);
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
      const auto found = open_.find(c);
      if (found != open_.end()) oldest = found->second.lock();
    }
  }
  if (!oldest) return false;
  oldest->stop();
  return true;
}

std::vector<std::shared_ptr<connection>> server_state::begin_stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  return snapshot();
}

std::vector<std::shared_ptr<connection>> server_state::snapshot() {
  std::vector<std::shared_ptr<connection>> alive;
  std::lock_guard lock(mutex_);
  alive.reserve(open_.size());
  for (auto& [c, w] : open_)
    if (auto s = w.lock()) alive.push_back(std::move(s));
  return alive;
}

void server_state::reset() {
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

}  // namespace portico::http::server_detail
