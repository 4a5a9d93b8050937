// The pool of small read buffers: blocks that never overlap, slabs that go back to the
// system once their blocks are all given back (that is what a parked connection saves),
// blocks given back from another thread than took them, and a reader whose buffer moves
// between the pool and the heap as a request grows it.
#include "http/server/buffer_pool.h"
#include "http/server/request_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace portico::http::test {
namespace {

using server_detail::buffer_pool;
using server_detail::pooled_allocator;
using server_detail::read_step;
using server_detail::request_reader;

constexpr std::size_t Block_Bytes = 512;

// Takes Count blocks and fills each with its own index.
std::vector<unsigned char*> TakeFilled(buffer_pool& Pool, std::size_t Count) {
  std::vector<unsigned char*> Blocks;
  for (std::size_t I = 0; I < Count; ++I) {
    auto* Block = static_cast<unsigned char*>(Pool.take());
    std::memset(Block, static_cast<int>(I % 251), Pool.block_bytes());
    Blocks.push_back(Block);
  }
  return Blocks;
}

// Whether every block still holds its own index: no block was handed out twice.
bool HoldTheirOwn(const std::vector<unsigned char*>& Blocks, std::size_t Bytes) {
  for (std::size_t I = 0; I < Blocks.size(); ++I)
    for (std::size_t B = 0; B < Bytes; ++B)
      if (Blocks[I][B] != I % 251) return false;
  return true;
}

TEST(BufferPool, SlabsGoBackOnceAllTheirBlocksDoWhateverTheOrder) {
  // The smallest and largest block sizes, and those of the read buffers and timer waits.
  for (std::size_t Bytes : {64, 128, 512, 4096}) {
    SCOPED_TRACE(Bytes);
    const std::size_t Per_Slab = buffer_pool(Bytes).blocks_per_slab();
    struct {
      const char* name;
      std::size_t count;
      bool reversed;
      bool shuffled;
    } const Cases[] = {
        {"one block", 1, false, false},
        {"a slab exactly", Per_Slab, false, false},
        {"a block into a second slab", Per_Slab + 1, false, false},
        {"three slabs, given back in order", 3 * Per_Slab, false, false},
        {"three slabs, given back last first", 3 * Per_Slab, true, false},
        {"three and a half slabs, given back shuffled", 3 * Per_Slab + Per_Slab / 2, false, true},
    };
    for (const auto& Case : Cases) {
      SCOPED_TRACE(Case.name);
      buffer_pool Pool(Bytes);
      std::vector<unsigned char*> Blocks = TakeFilled(Pool, Case.count);
      EXPECT_TRUE(HoldTheirOwn(Blocks, Bytes));
      EXPECT_EQ(Pool.slabs(), (Case.count + Per_Slab - 1) / Per_Slab);
      if (Case.reversed) std::reverse(Blocks.begin(), Blocks.end());
      if (Case.shuffled) std::shuffle(Blocks.begin(), Blocks.end(), std::mt19937(7));
      for (unsigned char* Block : Blocks) Pool.give(Block);
      // One wholly free slab stays for the next blocks; the others are unmapped.
      EXPECT_EQ(Pool.slabs(), 1u);
      // Taken again, the blocks are whole and apart as before.
      std::vector<unsigned char*> Again = TakeFilled(Pool, Case.count);
      EXPECT_TRUE(HoldTheirOwn(Again, Bytes));
      for (unsigned char* Block : Again) Pool.give(Block);
    }
  }
}

TEST(BufferPool, BlocksGivenBackHalfwayAreReusedBeforeANewSlab) {
  buffer_pool Pool(Block_Bytes);
  const std::size_t Per_Slab = buffer_pool(Block_Bytes).blocks_per_slab();
  std::vector<unsigned char*> Blocks = TakeFilled(Pool, 2 * Per_Slab);
  // Every other block back: both slabs are half free, and a slab's worth of new blocks
  // fits in them.
  std::vector<unsigned char*> Kept;
  for (std::size_t I = 0; I < Blocks.size(); ++I)
    (I % 2 == 0 ? Kept.push_back(Blocks[I]) : Pool.give(Blocks[I]));
  std::vector<unsigned char*> More = TakeFilled(Pool, Per_Slab);
  EXPECT_EQ(Pool.slabs(), 2u);
  for (unsigned char* Block : More) EXPECT_EQ(std::count(Kept.begin(), Kept.end(), Block), 0);
  for (unsigned char* Block : Kept) Pool.give(Block);
  for (unsigned char* Block : More) Pool.give(Block);
  EXPECT_EQ(Pool.slabs(), 1u);
}

// A connection may be destroyed off its context's thread: its block then comes back from
// there while the context takes others.
TEST(BufferPool, BlocksComeBackFromAnotherThread) {
  buffer_pool Pool(Block_Bytes);
  constexpr std::size_t Rounds = 20000;
  std::vector<std::atomic<void*>> Handed(Rounds);
  std::thread Giver([&] {
    // Gives back what the other thread has taken so far, in batches.
    for (std::size_t I = 0; I < Rounds; I += 100)
      for (std::size_t J = I; J < I + 100; ++J) {
        while (Handed[J].load(std::memory_order_acquire) == nullptr) std::this_thread::yield();
        Pool.give(Handed[J]);
      }
  });
  for (std::size_t I = 0; I < Rounds; ++I) {
    void* Block = Pool.take();
    std::memset(Block, 1, Block_Bytes);
    Handed[I].store(Block, std::memory_order_release);
  }
  Giver.join();
  EXPECT_EQ(Pool.slabs(), 1u);
}

TEST(BufferPool, LargerBuffersLiveOnTheHeap) {
  buffer_pool Pool(Block_Bytes);
  pooled_allocator<char> Allocator(&Pool);
  char* Small = Allocator.allocate(Block_Bytes);
  EXPECT_EQ(Pool.slabs(), 1u);
  char* Large = Allocator.allocate(Block_Bytes + 1);
  std::memset(Large, 2, Block_Bytes + 1);
  Allocator.deallocate(Large, Block_Bytes + 1);
  Allocator.deallocate(Small, Block_Bytes);
  EXPECT_EQ(Pool.slabs(), 1u);
}

// A head longer than a block moves the reader's buffer from the pool to the heap as it
// arrives, and a pipelined request read after it finds its bytes whole.
TEST(BufferPool, AReaderReadsAcrossThePoolAndTheHeap) {
  buffer_pool Pool(Block_Bytes);
  for (std::size_t Field_Bytes : {std::size_t{10}, Block_Bytes, std::size_t{3000}}) {
    SCOPED_TRACE(Field_Bytes);
    request_reader Reader(1000, &Pool);
    const std::string First =
        "GET /a HTTP/1.1\r\nHost: t\r\nX-Long: " + std::string(Field_Bytes, 'x') + "\r\n\r\n";
    const std::string Second = "GET /b HTTP/1.1\r\nHost: t\r\n\r\n";
    const std::string Bytes = First + Second;
    Reader.begin();
    read_step Step{read_step::kind::more};
    std::size_t Sent = 0;
    // In reads of at most a block, as the connection reads an idle request.
    while (Step.what == read_step::kind::more && Sent < Bytes.size()) {
      const std::size_t Room = std::min(Reader.read_room(), Bytes.size() - Sent);
      auto Into = Reader.buffer().prepare(Room);
      std::memcpy(Into.data(), Bytes.data() + Sent, Room);
      Reader.buffer().commit(Room);
      Sent += Room;
      Step = Reader.parse_head();
    }
    ASSERT_EQ(Step.what, read_step::kind::head);
    ASSERT_TRUE(Reader.is_done());
    EXPECT_EQ(Reader.take_message().target(), "/a");
    Reader.end();
    const std::string Rest = Bytes.substr(Sent);
    if (!Rest.empty()) {
      auto Into = Reader.buffer().prepare(Rest.size());
      std::memcpy(Into.data(), Rest.data(), Rest.size());
      Reader.buffer().commit(Rest.size());
    }
    Reader.begin();
    ASSERT_EQ(Reader.parse_head().what, read_step::kind::head);
    EXPECT_EQ(Reader.take_message().target(), "/b");
    Reader.end();
    Reader.buffer().shrink_to_fit();
  }
  EXPECT_EQ(Pool.slabs(), 1u);
}

}  // namespace
}  // namespace portico::http::test
