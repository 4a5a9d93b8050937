#include "http/server/server_state.h"

namespace portico::http::server_detail {

bool server_state::add(connection* c, std::weak_ptr<connection> w) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  open_.emplace(c, std::move(w));
  return true;
}

void server_state::remove(connection* c) {
  std::lock_guard lock(mutex_);
  open_.erase(c);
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
