// mxMalloc and friends: blocks with a header that records who holds them, so that
// temporaries can be reclaimed and array data can be reallocated in place of its owner.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/mx/internal.h"

namespace sfsim::mx::detail {

Block* AllocBlock(std::size_t bytes, bool zero) {
  if (bytes > SIZE_MAX - sizeof(Block))
    Fail("Out of memory: cannot allocate " + std::to_string(bytes) + " bytes.");
  void* raw = zero ? std::calloc(1, sizeof(Block) + bytes) : std::malloc(sizeof(Block) + bytes);
  if (raw == nullptr) Fail("Out of memory: cannot allocate " + std::to_string(bytes) + " bytes.");
  Block* b = static_cast<Block*>(raw);
  b->prev = b->next = nullptr;
  b->size = bytes;
  b->owner = nullptr;
  b->magic = kBlockMagic;
  b->life = Life::kFree;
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
  std::free(b);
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

Block* GrowBlock(Block* b, std::size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(Block))
    Fail("Out of memory: cannot allocate " + std::to_string(bytes) + " bytes.");
  const std::size_t old = b->size;
  // Compared as numbers only: after a moving realloc the old address is dead.
  const auto was = reinterpret_cast<std::uintptr_t>(DataOf(b));
  Block* prev = b->prev;
  Block* next = b->next;
  Block* n = static_cast<Block*>(std::realloc(b, sizeof(Block) + bytes));
  if (n == nullptr) Fail("Out of memory: cannot allocate " + std::to_string(bytes) + " bytes.");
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
