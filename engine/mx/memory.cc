// mxMalloc and friends: blocks with a header that records who holds them, so that
// temporaries can be reclaimed and array data can be reallocated in place of its owner.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "engine/mx/internal.h"

namespace sfsim::mx::detail {

namespace {

[[noreturn]] void OutOfMemory(std::size_t bytes) {
  Fail("Out of memory: cannot allocate " + std::to_string(bytes) + " bytes.");
}

std::size_t WholeHugePages(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
}

// Bytes to allocate for a block of `bytes`; a large one has room to start its data on the
// next huge-page boundary and to end it on one.
std::size_t AllocationBytes(std::size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(Block) - 2 * kHugePageBytes) OutOfMemory(bytes);
  if (bytes < kHugePageBytes) return sizeof(Block) + bytes;
  return sizeof(Block) + kHugePageBytes + WholeHugePages(bytes);
}

// Only advice: where huge pages are refused, 4 KiB ones serve as before.
void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  madvise(data, WholeHugePages(bytes), MADV_HUGEPAGE);
#endif
}

void* AllocationOf(Block* b) {
  return reinterpret_cast<char*>(b) - b->lead;
}

}  // namespace

Block* AllocBlock(std::size_t bytes, bool zero) {
  const std::size_t total = AllocationBytes(bytes);
  auto* raw = static_cast<char*>(zero ? std::calloc(1, total) : std::malloc(total));
  if (raw == nullptr) OutOfMemory(bytes);
  std::size_t lead = 0;
  if (bytes >= kHugePageBytes) {
    const auto first = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t data =
        (first + sizeof(Block) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    lead = data - sizeof(Block) - first;
    AdviseHugePages(reinterpret_cast<void*>(data), bytes);
  }
  Block* b = reinterpret_cast<Block*>(raw + lead);
  b->prev = b->next = nullptr;
  b->size = bytes;
  b->owner = nullptr;
  b->magic = kBlockMagic;
  b->life = Life::kFree;
  b->lead = static_cast<std::uint32_t>(lead);
  ++g.liveBlocks;
  return b;
}

void DetachBlock(Block* b) {
  switch (b->life) {
    case Life::kTemp:
      g.tempBlocks.remove(b);
      break;
    case Life::kPersistent:
      g.persistentBlocks.remove(b);
      break;
    case Life::kOwned:
      // The array loses this storage; it reads as zeros if it is ever read again.
      if (b->owner->re == DataOf(b)) b->owner->re = nullptr;
      if (b->owner->im == DataOf(b)) b->owner->im = nullptr;
      b->owner = nullptr;
      break;
    default:
      break;
  }
  b->life = Life::kFree;
}

void FreeBlock(Block* b) {
  DetachBlock(b);
  b->magic = 0;
  --g.liveBlocks;
  std::free(AllocationOf(b));
}

void MakeTempBlock(Block* b) {
  if (g.inRun) {
    b->life = Life::kTemp;
    g.tempBlocks.push(b);
    g.dirty = true;
  } else {
    b->life = Life::kFree;
  }
}

namespace {

// realloc would keep neither a large block's boundary nor its header's place: the block
// moves into one made for its new size, header and contents copied.
Block* MoveBlock(Block* b, std::size_t bytes) {
  Block* n = AllocBlock(bytes, false);
  --g.liveBlocks;  // the same block, moved
  std::memcpy(DataOf(n), DataOf(b), std::min(b->size, bytes));
  const std::uint32_t lead = n->lead;
  *n = *b;
  n->lead = lead;
  std::free(AllocationOf(b));
  return n;
}

}  // namespace

Block* GrowBlock(Block* b, std::size_t bytes) {
  const std::size_t total = AllocationBytes(bytes);
  const std::size_t old = b->size;
  // Compared as numbers only: after a moving realloc the old address is dead.
  const auto was = reinterpret_cast<std::uintptr_t>(DataOf(b));
  Block* prev = b->prev;
  Block* next = b->next;
  Block* n = old >= kHugePageBytes || bytes >= kHugePageBytes
                 ? MoveBlock(b, bytes)
                 : static_cast<Block*>(std::realloc(b, total));
  if (n == nullptr) OutOfMemory(bytes);
  if (reinterpret_cast<std::uintptr_t>(DataOf(n)) != was) {
    // Neighbours and the owner still point at the old address.
    if (n->life == Life::kTemp || n->life == Life::kPersistent) {
      List<Block>& list = n->life == Life::kTemp ? g.tempBlocks : g.persistentBlocks;
      if (prev) {
        prev->next = n;
      } else {
        list.head = n;
      }
      if (next) next->prev = n;
    } else if (n->life == Life::kOwned) {
      if (reinterpret_cast<std::uintptr_t>(n->owner->re) == was) n->owner->re = DataOf(n);
      if (reinterpret_cast<std::uintptr_t>(n->owner->im) == was) n->owner->im = DataOf(n);
    }
  }
  if (bytes > old) std::memset(static_cast<char*>(DataOf(n)) + old, 0, bytes - old);
  n->size = bytes;
  return n;
}

namespace {

Block* CheckedBlock(void* p, const char* fn) {
  Block* b = BlockOf(p);
  if (b->magic != kBlockMagic) {
    RecordError(std::string(fn) +
                ": the pointer was not obtained from mxMalloc, mxCalloc or mxRealloc.");
    return nullptr;
  }
  return b;
}

}  // namespace
}  // namespace sfsim::mx::detail

using namespace sfsim::mx::detail;

extern "C" {

SFMX_API void* mxMalloc(size_t n) {
  Block* b = AllocBlock(n, false);
  MakeTempBlock(b);
  return DataOf(b);
}

SFMX_API void* mxCalloc(size_t n, size_t size) {
  if (size != 0 && n > SIZE_MAX / size) Fail("Out of memory: mxCalloc size overflows.");
  Block* b = AllocBlock(n * size, true);
  MakeTempBlock(b);
  return DataOf(b);
}

SFMX_API void* mxRealloc(void* ptr, size_t size) {
  if (ptr == nullptr) return mxMalloc(size);
  Block* b = CheckedBlock(ptr, "mxRealloc");
  if (b == nullptr) return nullptr;
  return DataOf(GrowBlock(b, size));
}

SFMX_API void mxFree(void* ptr) {
  if (ptr == nullptr) return;
  if (Block* b = CheckedBlock(ptr, "mxFree")) FreeBlock(b);
}

SFMX_API void mexMakeMemoryPersistent(void* ptr) {
  if (ptr == nullptr) return;
  Block* b = CheckedBlock(ptr, "mexMakeMemoryPersistent");
  if (b == nullptr || b->life != Life::kTemp) return;
  g.tempBlocks.remove(b);
  b->life = Life::kPersistent;
  g.persistentBlocks.push(b);
}

}  // extern "C"
