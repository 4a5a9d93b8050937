// Where the connections of one I/O context keep what they let go of when parked (their
// small read buffers, their timers' pending waits): blocks of one size carved from slabs
// mapped from the system, a slab given back whole as soon as none of its blocks is in use.
// On the heap a freed block would sit between the connections' objects, so a parked
// connection would still cost the block's pages.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>

namespace portico::http::server_detail {

class buffer_pool {
 public:
  // Block: the size of every block, a power of two from 64 to 4096.
  explicit buffer_pool(std::size_t block);
  // Unmaps every slab; each block must have been given back.
  ~buffer_pool();
  buffer_pool(const buffer_pool&) = delete;
  buffer_pool& operator=(const buffer_pool&) = delete;

  // The size of every block; what is larger does not come from the pool.
  std::size_t block_bytes() const { return block_; }
  // A block of block_bytes(); throws std::bad_alloc when the system has no memory left.
  // From any thread.
  void* take();
  // Gives back a block that take gave; from any thread.
  void give(void* block) noexcept;
  // How many slabs are mapped now.
  std::size_t slabs();
  // How many blocks one slab holds.
  std::size_t blocks_per_slab() const;

 private:
  struct slab;
  slab* map_slab();
  void unmap_slab(slab* s) noexcept;
  void link(slab* s) noexcept;
  void unlink(slab* s) noexcept;

  std::size_t const block_;
  std::mutex mutex_;
  slab* partial_ = nullptr;  // the slabs with a free block
  slab* spare_ = nullptr;    // one wholly free slab, kept against churn
  std::size_t slabs_ = 0;
};

// An allocator whose blocks of up to the pool's block size come from Pool (when there is
// one), larger ones from the heap. Beast's buffers and Asio's operations give back what
// they took with the size they asked for, which tells the two apart.
template <typename T>
struct pooled_allocator {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  pooled_allocator() = default;
  explicit pooled_allocator(buffer_pool* pool) : Pool(pool) {}
  template <typename U>
  pooled_allocator(const pooled_allocator<U>& other) : Pool(other.Pool) {}

  T* allocate(std::size_t n) {
    if (Pool != nullptr && n * sizeof(T) <= Pool->block_bytes())
      return static_cast<T*>(Pool->take());
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (Pool != nullptr && n * sizeof(T) <= Pool->block_bytes()) return Pool->give(p);
    std::allocator<T>().deallocate(p, n);
  }

  template <typename U>
  bool operator==(const pooled_allocator<U>& other) const {
    return Pool == other.Pool;
  }

  buffer_pool* Pool = nullptr;
};

}  // namespace portico::http::server_detail
