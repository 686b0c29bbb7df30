// Private state of the array runtime, shared by its source files.
//
// Ownership model: every array and every mxMalloc block is in exactly one of these
// states. Temporaries and persistent objects sit on intrusive lists so that EndCallback
// and EndRun can reclaim them and so that any state change is O(1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/mx/runtime.h"
#include "host/mx.h"

namespace sfsim::mx::detail {

enum class Life : std::uint8_t {
  kFree,        // outside a run: belongs to its creator
  kTemp,        // made during a run, reclaimed by the next EndCallback
  kPersistent,  // survives callbacks until destroyed or EndRun
  kOwned,       // held by a container (arrays) or by an array as its data (blocks)
  kWorkspace,   // held by a workspace variable (arrays only)
};

// Header in front of every mxMalloc'd block; the user pointer follows it.
struct alignas(16) Block {
  Block* prev;
  Block* next;
  std::size_t size;  // usable bytes
  mxArray* owner;    // the array holding it as real or imaginary data, when kOwned
  std::uint32_t magic;
  Life life;
  std::uint32_t lead;  // bytes of the allocation in front of the header
};

// Data of this many bytes or more starts on a boundary of as many, in room for whole huge
// pages that the runtime advises: writing it through (a long run's log) then takes a page
// fault per 2 MiB instead of one per 4 KiB. The price is at most one huge page, partly
// used, at the end of such a block.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

inline constexpr std::uint32_t kBlockMagic = 0x6d784d61;

inline Block* BlockOf(void* p) {
  return reinterpret_cast<Block*>(static_cast<char*>(p) - sizeof(Block));
}
inline void* DataOf(Block* b) {
  return reinterpret_cast<char*>(b) + sizeof(Block);
}

template <typename T>
struct List {
  T* head = nullptr;
  void push(T* x) {
    x->prev = nullptr;
    x->next = head;
    if (head) head->prev = x;
    head = x;
  }
  void remove(T* x) {
    if (x->prev) {
      x->prev->next = x->next;
    } else {
      head = x->next;
    }
    if (x->next) x->next->prev = x->prev;
    x->prev = x->next = nullptr;
  }
};

// Hot state: constant-initialized so EndCallback needs no guard.
struct State {
  bool inRun = false;
  bool dirty = false;  // something for EndCallback: temporaries or an error
  bool hasError = false;
  List<mxArray> tempArrays;
  List<mxArray> persistentArrays;
  List<Block> tempBlocks;
  List<Block> persistentBlocks;
  std::size_t liveArrays = 0;
  std::size_t liveBlocks = 0;
};
extern constinit State g;

// Memory (memory.cc).
Block* AllocBlock(std::size_t bytes, bool zero);  // life kFree, unlinked; throws on failure
void FreeBlock(Block* b);                         // frees, whatever its state (unlinks)
void DetachBlock(Block* b);                       // leaves its current state (list or owner)
void MakeTempBlock(Block* b);                     // kTemp in run, else kFree
Block* GrowBlock(Block* b, std::size_t bytes);    // keeps contents, zeroes new bytes, keeps state

// Arrays (array.cc).
void ReleaseArray(mxArray* a);  // destroys a detached array tree (workspace adopts shared)
mxArray* Duplicate(const mxArray* a, Life life);
void DetachArray(mxArray* a);   // leaves its list or container slot
bool ValidName(const char* s);  // a MATLAB identifier: a letter, then letters, digits, '_'

// Workspace (runtime.cc): adopt an array that its owner is giving up.
void AdoptIntoWorkspace(mxArray* a);

// Errors of the current callback (runtime.cc).
void RecordError(const std::string& message);
[[noreturn]] void Fail(const std::string& message);

}  // namespace sfsim::mx::detail

// The array record. Numeric, logical and char data live in mxMalloc blocks (so that
// mxRealloc / mxSetPr work on them); containers hold child pointers, struct element i's
// field f at kids[i * nfields + f].
struct mxArray_tag {
  mxClassID cls;
  sfsim::mx::detail::Life life;
  std::uint32_t wsShares;  // workspace variables that share this array
  mwSize dims[2];
  void* re;  // numeric data (user pointer of a Block) or null
  void* im;  // imaginary data; non-null exactly when complex
  mxArray** kids;
  std::size_t kidCap;
  std::vector<std::string>* fields;  // struct field names
  mxArray* parent;
  std::size_t slot;
  mxArray* prev;
  mxArray* next;
};
