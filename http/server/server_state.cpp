/*
 * Registers open connections in a map of weak pointers, so the register keeps none alive, and
 * threads the idle ones onto a list through their own links, oldest first. One mutex guards both,
 * and the stopping flag. Connections leave here as shared pointers, to be acted on after the mutex
 * is released.
 */
#include "http/server/server_state.h"

#include "http/server/connection.h"

namespace portico::http::server_detail {

bool server_state::add(connection* c, std::weak_ptr<connection> w) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  open_.emplace(c, std::move(w));
  return true;
}

void server_state::remove(connection* c) {
  std::lock_guard lock(mutex_);
  // The list holds raw pointers, so a connection must leave it before it is destroyed.
  unlink_idle(c);
  open_.erase(c);
}

std::size_t server_state::open_count() {
  std::lock_guard lock(mutex_);
  return open_.size();
}

void server_state::unlink_idle(connection* c) {
  idle_link& link = c->idle_;
  if (!link.listed) return;
  (link.prev ? link.prev->idle_.next : idle_first_) = link.next;
  (link.next ? link.next->idle_.prev : idle_last_) = link.prev;
  link = {};
}

void server_state::now_idle(connection* c) {
  std::lock_guard lock(mutex_);
  // A repeated call moves the connection to the tail instead of linking it twice.
  unlink_idle(c);
  c->idle_.prev = idle_last_;
  c->idle_.listed = true;
  (idle_last_ ? idle_last_->idle_.next : idle_first_) = c;
  idle_last_ = c;
}

void server_state::now_busy(connection* c) {
  std::lock_guard lock(mutex_);
  unlink_idle(c);
}

bool server_state::close_longest_idle() {
  std::shared_ptr<connection> oldest;
  {
    std::lock_guard lock(mutex_);
    // Entries whose connection has expired are unlinked and passed over.
    while (idle_first_ != nullptr && !oldest) {
      connection* c = idle_first_;
      unlink_idle(c);
      const auto found = open_.find(c);
      if (found != open_.end()) oldest = found->second.lock();
    }
  }
  if (!oldest) return false;
  // Called unlocked: the mutex is not recursive, so re-entering remove() under it would deadlock.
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
