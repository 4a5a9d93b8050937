#include "http/server/buffer_pool.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define PORTICO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define PORTICO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define PORTICO_POISON(p, n) ((void)(p), (void)(n))
#define PORTICO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace portico::http::server_detail {

namespace {

// A slab is aligned to its size, so a block finds its slab by masking its address; the
// slab's first block holds its bookkeeping.
constexpr std::size_t slab_bytes = std::size_t{64} * 1024;

}  // namespace

struct buffer_pool::slab {
  std::size_t block_bytes = 0;
  slab* prev = nullptr;
  slab* next = nullptr;
  void* free = nullptr;   // blocks given back, linked through their first bytes
  std::size_t fresh = 0;  // blocks never handed out begin here: their pages stay untouched
  std::size_t used = 0;
  bool listed = false;  // in partial_

  char* block(std::size_t i) { return reinterpret_cast<char*>(this) + block_bytes * (i + 1); }
};

buffer_pool::buffer_pool(std::size_t block) : block_(block) {}

buffer_pool::~buffer_pool() {
  while (partial_ != nullptr) {
    slab* s = partial_;
    unlink(s);
    unmap_slab(s);
  }
  if (spare_ != nullptr) unmap_slab(spare_);
}

buffer_pool::slab* buffer_pool::map_slab() {
  // Twice the size, then trimmed to an aligned slab.
  void* const mapped =
      mmap(nullptr, 2 * slab_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (begin + slab_bytes - 1) & ~(slab_bytes - 1);
  if (aligned > begin) munmap(mapped, aligned - begin);
  const std::uintptr_t tail = aligned + slab_bytes;
  if (tail < begin + 2 * slab_bytes)
    munmap(reinterpret_cast<void*>(tail), begin + 2 * slab_bytes - tail);
  auto* const s = new (reinterpret_cast<void*>(aligned)) slab;
  s->block_bytes = block_;
  PORTICO_POISON(s->block(0), blocks_per_slab() * block_);
  return s;
}

void buffer_pool::unmap_slab(slab* s) noexcept {
  PORTICO_UNPOISON(s->block(0), blocks_per_slab() * block_);
  s->~slab();
  munmap(s, slab_bytes);
}

void buffer_pool::link(slab* s) noexcept {
  s->prev = nullptr;
  s->next = partial_;
  if (partial_ != nullptr) partial_->prev = s;
  partial_ = s;
  s->listed = true;
}

void buffer_pool::unlink(slab* s) noexcept {
  (s->prev ? s->prev->next : partial_) = s->next;
  if (s->next != nullptr) s->next->prev = s->prev;
  s->prev = s->next = nullptr;
  s->listed = false;
}

void* buffer_pool::take() {
  std::lock_guard lock(mutex_);
  if (partial_ == nullptr) {
    if (spare_ == nullptr) {
      spare_ = map_slab();
      ++slabs_;
    }
    link(std::exchange(spare_, nullptr));
  }
  slab* const s = partial_;
  char* block = nullptr;
  if (s->free != nullptr) {
    block = static_cast<char*>(s->free);
    PORTICO_UNPOISON(block, block_);
    s->free = *reinterpret_cast<void**>(block);
  } else {
    block = s->block(s->fresh++);
    PORTICO_UNPOISON(block, block_);
  }
  if (++s->used == blocks_per_slab()) unlink(s);
  return block;
}

void buffer_pool::give(void* block) noexcept {
  if (block == nullptr) return;
  auto* const s =
      reinterpret_cast<slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(slab_bytes - 1));
  std::lock_guard lock(mutex_);
  *static_cast<void**>(block) = s->free;
  s->free = block;
  PORTICO_POISON(block, block_);
  if (!s->listed) link(s);  // it was full
  if (--s->used > 0) return;
  // Wholly free: its pages go back, but for one slab kept for the next connections.
  unlink(s);
  if (spare_ == nullptr) {
    spare_ = s;
    return;
  }
  unmap_slab(s);
  --slabs_;
}

std::size_t buffer_pool::slabs() {
  std::lock_guard lock(mutex_);
  return slabs_;
}

std::size_t buffer_pool::blocks_per_slab() const { return slab_bytes / block_ - 1; }

}  // namespace portico::http::server_detail
