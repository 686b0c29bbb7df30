// mxArray: creation, shape and class queries, data access, containers, text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/mx/internal.h"
#include "engine/mx/utf8.h"

namespace sfsim::mx::detail {
namespace {

// The test is a plain range check, so it depends on mxClassID listing the classes from double to
// uint64 as one unbroken run, with logical, char, cell and struct outside it.
bool IsNumericClass(mxClassID c) {
  return c >= mxDOUBLE_CLASS && c <= mxUINT64_CLASS;
}
bool IsDataClass(mxClassID c) {
  return IsNumericClass(c) || c == mxLOGICAL_CLASS || c == mxCHAR_CLASS;
}
bool IsContainer(mxClassID c) {
  return c == mxCELL_CLASS || c == mxSTRUCT_CLASS;
}

// A container's element size is that of one child pointer, whatever the number of fields in a
// struct. A class without elements gives 0.
std::size_t ElementSize(mxClassID c) {
  switch (c) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
      return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
      return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxCHAR_CLASS:
      return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS:
      return 1;
    case mxCELL_CLASS:
    case mxSTRUCT_CLASS:
      return sizeof(mxArray*);
    default:
      return 0;
  }
}

const char* ClassName(mxClassID c) {
  switch (c) {
    case mxCELL_CLASS:
      return "cell";
    case mxSTRUCT_CLASS:
      return "struct";
    case mxLOGICAL_CLASS:
      return "logical";
    case mxCHAR_CLASS:
      return "char";
    case mxDOUBLE_CLASS:
      return "double";
    case mxSINGLE_CLASS:
      return "single";
    case mxINT8_CLASS:
      return "int8";
    case mxUINT8_CLASS:
      return "uint8";
    case mxINT16_CLASS:
      return "int16";
    case mxUINT16_CLASS:
      return "uint16";
    case mxINT32_CLASS:
      return "int32";
    case mxUINT32_CLASS:
      return "uint32";
    case mxINT64_CLASS:
      return "int64";
    case mxUINT64_CLASS:
      return "uint64";
    default:
      return "unknown";
  }
}

// The dimensions can be set to anything by mxSetM and mxSetN, so the product may overflow. It then
// becomes SIZE_MAX instead of wrapping to a small count; with 8-byte elements, for example, Bytes
// then overflows in turn and reports the failure.
std::size_t Numel(const mxArray* a) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(a->dims[0], a->dims[1], &n)) return SIZE_MAX;
  return n;
}

std::size_t NumFields(const mxArray* a) {
  return a->fields ? a->fields->size() : 0;
}

// Slots a container needs for its current shape: one per cell, one per field per element.
std::size_t KidSlots(const mxArray* a) {
  // A 2 x 3 struct with 4 fields needs 6 * 4 = 24 slots, while a 2 x 3 cell array needs 6.
  // Overflow gives SIZE_MAX, as in Numel.
  std::size_t n = Numel(a);
  if (a->cls == mxSTRUCT_CLASS) {
    std::size_t s = 0;
    if (__builtin_mul_overflow(n, NumFields(a), &s)) return SIZE_MAX;
    return s;
  }
  return n;
}

// Turns a count into bytes and ends in Fail when the product overflows, so that a wrapped, much
// too small size never reaches an allocation. The name in `fn` only serves the message.
std::size_t Bytes(std::size_t numel, std::size_t elementSize, const char* fn) {
  std::size_t b = 0;
  if (__builtin_mul_overflow(numel, elementSize, &b)) Fail(std::string(fn) + ": Out of memory.");
  return b;
}

// Only a temporary goes on a list here. Making an array persistent needs its own push, which
// mexMakeArrayPersistent does.
void Link(mxArray* a, Life life) {
  a->life = life;
  if (life == Life::kTemp) {
    g.tempArrays.push(a);
    g.dirty = true;
  }
}

// Arrays made during a run are temporaries on the temp list. Those made outside one are on no
// list, so whoever created them has to destroy them or store them in a container.
Life DefaultLife() {
  return g.inRun ? Life::kTemp : Life::kFree;
}

// The new array has no storage and is on no list yet. A creator that fails halfway can therefore
// undo it with ReleaseArray alone, which also takes back the count in liveArrays.
mxArray* NewArray(mxClassID cls, std::size_t m, std::size_t n) {
  mxArray* a = new mxArray{};
  a->cls = cls;
  a->dims[0] = m;
  a->dims[1] = n;
  ++g.liveArrays;
  return a;
}

// Marks the block as belonging to the array, but does not attach it: the caller must put the
// result into `re` or `im`, where ReleaseArray finds it.
void* OwnedData(mxArray* a, std::size_t bytes) {
  Block* b = AllocBlock(bytes, true);
  b->life = Life::kOwned;
  b->owner = a;
  return DataOf(b);
}

// Gives a data array storage for all its elements. mxSetM / mxSetN / mxSetPr may leave
// it with less than its shape asks for; readers must never run past the end.
void Ensure(mxArray* a) {
  // Containers keep their children in `kids` and grow them through EnsureKids, so they have
  // nothing to do here.
  if (!IsDataClass(a->cls)) return;
  const std::size_t need = Bytes(Numel(a), ElementSize(a->cls), "mxArray");
  if (a->re == nullptr) {
    a->re = OwnedData(a, need);
  } else if (BlockOf(a->re)->size < need) {
    GrowBlock(BlockOf(a->re), need);
  }
  // A missing imaginary part stays missing, unlike the real part above, because a null `im` is
  // what marks the array as real.
  if (a->im != nullptr && BlockOf(a->im)->size < need) GrowBlock(BlockOf(a->im), need);
}

// Storage is completed lazily, so even accessors that take a const array may have to allocate.
// This cast lets them call Ensure.
mxArray* MutableArray(const mxArray* a) {
  return const_cast<mxArray*>(a);
}

// Makes room for slot idx of a container (slots are grown lazily after mxSetM / mxSetN).
void EnsureKids(mxArray* a, std::size_t slots) {
  // The capacity only grows. This test also keeps a request for 0 slots away from realloc.
  if (slots <= a->kidCap) return;
  const std::size_t bytes = Bytes(slots, sizeof(mxArray*), "mxArray");
  // The result goes into a local first, since realloc leaves the old block valid when it fails and
  // `kids` must keep pointing at it.
  auto* k = static_cast<mxArray**>(std::realloc(a->kids, bytes));
  if (k == nullptr) Fail("Out of memory.");
  // A null slot means an empty cell or field, so the added slots must be cleared before anyone
  // reads them.
  std::memset(k + a->kidCap, 0, (slots - a->kidCap) * sizeof(mxArray*));
  a->kids = k;
  a->kidCap = slots;
}

// A slot beyond the capacity reads as empty. This happens when mxSetM or mxSetN enlarged the shape
// and nothing has been stored there yet.
mxArray* GetKid(const mxArray* a, std::size_t idx) {
  return idx < a->kidCap ? a->kids[idx] : nullptr;
}

// Stores a child and takes ownership of it; the previous child of the slot is released, and a null
// value just empties the slot. Refusals are recorded as errors before anything is changed, so the
// container then stays as it was.
void SetKid(mxArray* a, std::size_t idx, mxArray* value, const char* fn) {
  if (value != nullptr) {
    if (idx < a->kidCap && a->kids[idx] == value) return;
    if (value->life == Life::kWorkspace) {
      RecordError(std::string(fn) + ": the array belongs to the workspace and cannot be stored.");
      return;
    }
    // Walks from the container up through its parents. Ownership has to stay a tree: a cycle would
    // send the recursion in ReleaseArray and CopyTree round without end.
    for (const mxArray* p = a; p != nullptr; p = p->parent) {
      if (p == value) {
        RecordError(std::string(fn) + ": an array cannot be stored inside itself.");
        return;
      }
    }
    // Detach first: the value may live inside the array it replaces.
    DetachArray(value);
  }
  EnsureKids(a, idx + 1);
  // The old child is cut off from slot and parent before its release, because ReleaseArray expects
  // an array that nothing refers to any more.
  if (mxArray* old = a->kids[idx]) {
    a->kids[idx] = nullptr;
    old->parent = nullptr;
    old->life = Life::kFree;
    ReleaseArray(old);
  }
  if (value != nullptr) {
    // The parent and slot recorded here are how DetachArray later finds and clears the right
    // entry.
    value->life = Life::kOwned;
    value->parent = a;
    value->slot = idx;
    a->kids[idx] = value;
  }
}

// Replaces the real or imaginary data, `slot` being the address of `re` or `im`. A null pointer
// drops the data: without `im` the array is real, and a missing `re` is allocated again by Ensure
// at the next access.
void SetData(mxArray* a, void** slot, void* p, const char* fn) {
  if (*slot == p) return;
  Block* nb = nullptr;
  if (p != nullptr) {
    nb = BlockOf(p);
    // The check comes before the old data is touched, so a refused pointer leaves the array
    // unchanged.
    if (nb->magic != kBlockMagic) {
      RecordError(std::string(fn) +
                  ": the pointer was not obtained from mxMalloc, mxCalloc or mxRealloc.");
      return;
    }
  }
  if (*slot != nullptr) {
    // As in MATLAB the old data is not freed here; it becomes a temporary.
    Block* ob = BlockOf(*slot);
    DetachBlock(ob);
    MakeTempBlock(ob);
  }
  // The block is first taken from its present holder, then given to this array, so that it has one
  // owner and is freed with it.
  if (nb != nullptr) {
    DetachBlock(nb);
    nb->life = Life::kOwned;
    nb->owner = a;
  }
  *slot = p;
}

// The characters in column-major order as UTF-8, one code point per entry of `ends`
// (the byte length after each code point) so callers can cut at a whole character.
std::string CharsToUtf8(const mxArray* a, std::vector<std::size_t>* ends) {
  std::string out;
  Ensure(MutableArray(a));
  const auto* c = static_cast<const mxChar*>(a->re);
  const std::size_t n = Numel(a);
  // Column-major order shows for more than one row: a 2 x 2 array with the rows "ab" and "cd"
  // yields "acbd".
  for (std::size_t i = 0; i < n; ++i) {
    AppendUtf8(out, CodePointAt(c, i, n, 1));
    if (ends) ends->push_back(out.size());
  }
  return out;
}

// UTF-8 to UTF-16 code units; a byte that does not start a valid sequence stands for itself.
std::u16string Utf8ToUtf16(const char* s) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    std::uint32_t cp = *p;
    // Counts the continuation bytes the lead byte calls for: 3 for F0 to F4, 2 for E0 to EF, 1 for
    // C2 to DF. F5 and above give -1, which is invalid; 80 to C1 give 0 and are sorted out further
    // down.
    int extra = cp >= 0xF0 && cp < 0xF5 ? 3
                : cp >= 0xE0            ? (cp < 0xF0 ? 2 : -1)
                : cp >= 0xC2            ? 1
                                        : 0;
    if (cp < 0x80) extra = 0;
    bool ok = extra >= 0;
    // The loop stops at the first byte that is not a continuation. The terminating zero is not
    // one, so a sequence cut short at the end of the text is never read past it.
    for (int k = 1; ok && k <= extra; ++k) ok = (p[k] & 0xC0) == 0x80;
    if (ok && extra > 0) {
      // The mask keeps the payload bits of the lead byte. For E2 82 AC, `extra` is 2 and the mask
      // 0x0F, giving 0x2, then 0x82, then 0x20AC, the euro sign.
      cp &= 0x3Fu >> extra;
      for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (p[k] & 0x3F);
      // Two-byte sequences need no overlong test, since the lead bytes C0 and C1 were already
      // excluded. Surrogate values and those above 0x10FFFF are refused as well.
      const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
      ok = !overlong && cp <= 0x10FFFF && !(cp >= 0xD800 && cp < 0xE000);
    }
    // Only one byte is consumed, and the next one is tried as a new start. E2 followed by 41 thus
    // gives the units 0x00E2 and 0x0041.
    if (!ok || (extra == 0 && cp >= 0x80)) {
      out += static_cast<char16_t>(*p++);
      continue;
    }
    p += extra + 1;
    // Code points beyond 16 bits become a surrogate pair. For 0x1F600 the remainder is 0xF600,
    // whose upper bits 0x3D give 0xD83D and whose lower bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// There must be at least one element of type T at `p`. 64-bit integers beyond 2^53 in magnitude
// may be rounded, as a double cannot hold them all.
template <typename T>
double First(const void* p) {
  return static_cast<double>(*static_cast<const T*>(p));
}

}  // namespace

// Accepts an ASCII letter followed by letters, digits or underscores. Null, the empty string and a
// leading underscore or digit are refused; the length is not limited.
bool ValidName(const char* s) {
  if (s == nullptr || !((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z'))) return false;
  for (++s; *s; ++s) {
    const char c = *s;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

// Removes the array from whatever holds it, a list or a parent's slot, without freeing it.
// Afterwards it is kFree and the caller has to release it or give it a new holder. Workspace
// arrays get no unlinking here; SetKid and mxDestroyArray turn them away beforehand.
void DetachArray(mxArray* a) {
  switch (a->life) {
    case Life::kTemp:
      g.tempArrays.remove(a);
      break;
    case Life::kPersistent:
      g.persistentArrays.remove(a);
      break;
    case Life::kOwned:
      a->parent->kids[a->slot] = nullptr;
      a->parent = nullptr;
      break;
    default:
      break;
  }
  a->life = Life::kFree;
}

// Frees the array with its data and all its children. The caller must have detached it first,
// since no list or parent slot is updated here.
void ReleaseArray(mxArray* a) {
  // An array still shared with the workspace must outlive this release, so it is handed over with
  // its contents instead of being freed.
  if (a->wsShares > 0) {
    AdoptIntoWorkspace(a);
    return;
  }
  if (a->re) FreeBlock(BlockOf(a->re));
  if (a->im) FreeBlock(BlockOf(a->im));
  // The loop runs over the capacity, not over the current shape: after mxSetM or mxSetN has shrunk
  // the array, children may still sit in slots beyond it.
  for (std::size_t i = 0; i < a->kidCap; ++i) {
    if (mxArray* k = a->kids[i]) {
      a->kids[i] = nullptr;
      // The child is made independent first, because it may itself be shared with the workspace
      // and then survive its parent.
      k->parent = nullptr;
      k->life = Life::kFree;
      ReleaseArray(k);
    }
  }
  std::free(a->kids);
  delete a->fields;
  --g.liveArrays;
  delete a;
}

namespace {

// Copies recursively, sharing no data or children with the source. Only the root gets the
// requested life and may go on a list; copies below it are owned by their parent's copy.
mxArray* CopyTree(const mxArray* a, mxArray* parent, std::size_t slot, Life life) {
  mxArray* c = NewArray(a->cls, a->dims[0], a->dims[1]);
  if (parent != nullptr) {
    c->life = Life::kOwned;
    c->parent = parent;
    c->slot = slot;
  } else {
    Link(c, life);
  }
  if (IsDataClass(a->cls)) {
    // The copy is sized for the current shape, while the source may hold fewer bytes, so the
    // copying below takes the smaller size. A 1 x 4 double array needs 32 bytes; if only 16 are
    // stored, 16 are copied.
    const std::size_t need = Bytes(Numel(a), ElementSize(a->cls), "mxDuplicateArray");
    auto copy = [&](const void* src) {
      void* dst = OwnedData(c, need);
      if (src != nullptr)
        std::memcpy(dst, src, std::min(need, BlockOf(const_cast<void*>(src))->size));
      return dst;
    };
    c->re = copy(a->re);
    if (a->im != nullptr) c->im = copy(a->im);
  } else if (IsContainer(a->cls)) {
    if (a->fields) c->fields = new std::vector<std::string>(*a->fields);
    // Only slots within the current shape are copied; children left beyond a reduced shape stay
    // behind.
    const std::size_t slots = KidSlots(a);
    EnsureKids(c, slots);
    for (std::size_t i = 0; i < slots; ++i) {
      if (const mxArray* k = GetKid(a, i)) c->kids[i] = CopyTree(k, c, i, Life::kOwned);
    }
  }
  return c;
}

}  // namespace

mxArray* Duplicate(const mxArray* a, Life life) {
  return CopyTree(a, nullptr, 0, life);
}

}  // namespace sfsim::mx::detail

using namespace sfsim::mx::detail;

extern "C" {

SFMX_API size_t mxGetM(const mxArray* pa) {
  return pa ? pa->dims[0] : 0;
}
SFMX_API size_t mxGetN(const mxArray* pa) {
  return pa ? pa->dims[1] : 0;
}
SFMX_API size_t mxGetNumberOfElements(const mxArray* pa) {
  return pa ? Numel(pa) : 0;
}
// The shape is stored as exactly two dimensions, so this holds for every array, even for null.
SFMX_API mwSize mxGetNumberOfDimensions(const mxArray*) {
  return 2;
}
// Returns the array's own dimensions, not a copy; a later mxSetM or mxSetN shows through the
// pointer.
SFMX_API const mwSize* mxGetDimensions(const mxArray* pa) {
  return pa ? pa->dims : nullptr;
}
// Changes the shape alone; neither data nor children are moved. A 2 x 3 array holding 1 to 6 in
// memory reads as 1, 2, 3 after M is set to 1. Storage that has become too small is enlarged by
// Ensure or EnsureKids when it is next needed.
SFMX_API void mxSetM(mxArray* pa, size_t m) {
  if (pa) pa->dims[0] = m;
}
SFMX_API void mxSetN(mxArray* pa, size_t n) {
  if (pa) pa->dims[1] = n;
}
SFMX_API mxClassID mxGetClassID(const mxArray* pa) {
  return pa ? pa->cls : mxUNKNOWN_CLASS;
}

SFMX_API const char* mxGetClassName(const mxArray* pa) {
  return ClassName(mxGetClassID(pa));
}

SFMX_API size_t mxGetElementSize(const mxArray* pa) {
  return pa ? ElementSize(pa->cls) : 0;
}

// Complexity is judged by the presence of `im`, even if all its values are zero.
SFMX_API bool mxIsComplex(const mxArray* pa) {
  return pa && pa->im != nullptr;
}
SFMX_API bool mxIsDouble(const mxArray* pa) {
  return pa && pa->cls == mxDOUBLE_CLASS;
}
SFMX_API bool mxIsSingle(const mxArray* pa) {
  return pa && pa->cls == mxSINGLE_CLASS;
}
SFMX_API bool mxIsNumeric(const mxArray* pa) {
  return pa && IsNumericClass(pa->cls);
}
SFMX_API bool mxIsChar(const mxArray* pa) {
  return pa && pa->cls == mxCHAR_CLASS;
}
SFMX_API bool mxIsLogical(const mxArray* pa) {
  return pa && pa->cls == mxLOGICAL_CLASS;
}
SFMX_API bool mxIsStruct(const mxArray* pa) {
  return pa && pa->cls == mxSTRUCT_CLASS;
}
SFMX_API bool mxIsCell(const mxArray* pa) {
  return pa && pa->cls == mxCELL_CLASS;
}
SFMX_API bool mxIsEmpty(const mxArray* pa) {
  return pa == nullptr || Numel(pa) == 0;
}

SFMX_API double mxGetScalar(const mxArray* pa) {
  if (pa == nullptr || !IsDataClass(pa->cls) || Numel(pa) == 0) return 0.0;
  // Blocks read their dialog parameters this way at every step: a double whose storage
  // already holds its first element needs no further checks.
  if (pa->cls == mxDOUBLE_CLASS && pa->re != nullptr && BlockOf(pa->re)->size >= sizeof(double)) {
    return *static_cast<const double*>(pa->re);
  }
  // The array is known to have at least one element here, so after Ensure the first one can be
  // read. Only the real part counts.
  Ensure(MutableArray(pa));
  const void* p = pa->re;
  switch (pa->cls) {
    case mxDOUBLE_CLASS:
      return First<double>(p);
    case mxSINGLE_CLASS:
      return First<float>(p);
    case mxINT8_CLASS:
      return First<std::int8_t>(p);
    case mxUINT8_CLASS:
      return First<std::uint8_t>(p);
    case mxINT16_CLASS:
      return First<std::int16_t>(p);
    case mxUINT16_CLASS:
      return First<std::uint16_t>(p);
    case mxINT32_CLASS:
      return First<std::int32_t>(p);
    case mxUINT32_CLASS:
      return First<std::uint32_t>(p);
    case mxINT64_CLASS:
      return First<std::int64_t>(p);
    case mxUINT64_CLASS:
      return First<std::uint64_t>(p);
    case mxLOGICAL_CLASS:
      return First<mxLogical>(p);
    case mxCHAR_CLASS:
      return First<mxChar>(p);
    default:
      return 0.0;
  }
}

// Typed accessors answer null for another class rather than hand out storage whose
// elements are of another size.
SFMX_API double* mxGetPr(const mxArray* pa) {
  if (pa == nullptr || pa->cls != mxDOUBLE_CLASS) return nullptr;
  Ensure(MutableArray(pa));
  return static_cast<double*>(pa->re);
}

SFMX_API double* mxGetPi(const mxArray* pa) {
  // `im` is tested before Ensure, which enlarges an imaginary part but never creates one.
  if (pa == nullptr || pa->cls != mxDOUBLE_CLASS || pa->im == nullptr) return nullptr;
  Ensure(MutableArray(pa));
  return static_cast<double*>(pa->im);
}

SFMX_API void* mxGetData(const mxArray* pa) {
  if (pa == nullptr || !IsDataClass(pa->cls)) return nullptr;
  Ensure(MutableArray(pa));
  return pa->re;
}

SFMX_API void* mxGetImagData(const mxArray* pa) {
  if (pa == nullptr || !IsNumericClass(pa->cls) || pa->im == nullptr) return nullptr;
  Ensure(MutableArray(pa));
  return pa->im;
}

SFMX_API mxLogical* mxGetLogicals(const mxArray* pa) {
  return pa && pa->cls == mxLOGICAL_CLASS ? static_cast<mxLogical*>(mxGetData(pa)) : nullptr;
}

SFMX_API mxChar* mxGetChars(const mxArray* pa) {
  return pa && pa->cls == mxCHAR_CLASS ? static_cast<mxChar*>(mxGetData(pa)) : nullptr;
}

// On success the array owns the memory, and the caller must not free it separately.
SFMX_API void mxSetPr(mxArray* pa, double* pr) {
  if (pa == nullptr) return;
  if (pa->cls != mxDOUBLE_CLASS) {
    RecordError("mxSetPr: the array is not of class double.");
    return;
  }
  SetData(pa, &pa->re, pr, "mxSetPr");
}

// Setting data makes a real array complex, and setting null makes it real again.
SFMX_API void mxSetPi(mxArray* pa, double* pi) {
  if (pa == nullptr) return;
  if (pa->cls != mxDOUBLE_CLASS) {
    RecordError("mxSetPi: the array is not of class double.");
    return;
  }
  SetData(pa, &pa->im, pi, "mxSetPi");
}

SFMX_API mxArray* mxCreateNumericMatrix(size_t m, size_t n, mxClassID classid,
                                        mxComplexity complexity) {
  // Logical and char arrays are created here too, but only numeric classes can be complex. Cells
  // and structs are refused, as they need slots for children instead of data.
  if (!IsDataClass(classid) || (complexity == mxCOMPLEX && !IsNumericClass(classid))) {
    Fail(std::string("mxCreateNumericMatrix: cannot create a ") +
         (complexity == mxCOMPLEX ? "complex " : "") + "array of class " + ClassName(classid) +
         ".");
  }
  std::size_t numel = 0;
  if (__builtin_mul_overflow(m, n, &numel)) Fail("mxCreateNumericMatrix: Out of memory.");
  const std::size_t bytes = Bytes(numel, ElementSize(classid), "mxCreateNumericMatrix");
  mxArray* a = NewArray(classid, m, n);
  // Until Link runs the array is on no list, so if an allocation throws, nobody else would free
  // it. Linking comes last so that lists see finished arrays only.
  try {
    a->re = OwnedData(a, bytes);
    if (complexity == mxCOMPLEX) a->im = OwnedData(a, bytes);
  } catch (...) {
    ReleaseArray(a);
    throw;
  }
  Link(a, DefaultLife());
  return a;
}

SFMX_API mxArray* mxCreateDoubleMatrix(size_t m, size_t n, mxComplexity complexity) {
  return mxCreateNumericMatrix(m, n, mxDOUBLE_CLASS, complexity);
}

SFMX_API mxArray* mxCreateDoubleScalar(double value) {
  mxArray* a = mxCreateNumericMatrix(1, 1, mxDOUBLE_CLASS, mxREAL);
  *static_cast<double*>(a->re) = value;
  return a;
}

SFMX_API mxArray* mxCreateLogicalMatrix(size_t m, size_t n) {
  return mxCreateNumericMatrix(m, n, mxLOGICAL_CLASS, mxREAL);
}

SFMX_API mxArray* mxCreateLogicalScalar(mxLogical value) {
  mxArray* a = mxCreateNumericMatrix(1, 1, mxLOGICAL_CLASS, mxREAL);
  *static_cast<mxLogical*>(a->re) = value;
  return a;
}

// A null pointer counts as empty text, which gives a 0 x 0 array. The width counts UTF-16 units,
// not characters: a single character beyond 0xFFFF makes a 1 x 2 array.
SFMX_API mxArray* mxCreateString(const char* str) {
  const std::u16string text = Utf8ToUtf16(str ? str : "");
  mxArray* a = mxCreateNumericMatrix(text.empty() ? 0 : 1, text.size(), mxCHAR_CLASS, mxREAL);
  if (!text.empty()) std::memcpy(a->re, text.data(), text.size() * sizeof(mxChar));
  return a;
}

SFMX_API mxArray* mxCreateStructMatrix(size_t m, size_t n, int nfields, const char** fieldnames) {
  if (nfields < 0 || (nfields > 0 && fieldnames == nullptr))
    Fail("mxCreateStructMatrix: invalid field list.");
  // The names are copied, so the caller's strings need not outlive the call. The unique_ptr frees
  // them if a check fails; after the release below they belong to the array and go with
  // ReleaseArray.
  auto names = std::make_unique<std::vector<std::string>>();
  for (int f = 0; f < nfields; ++f) {
    const char* name = fieldnames[f];
    if (!ValidName(name)) {
      Fail(std::string("mxCreateStructMatrix: invalid field name '") + (name ? name : "(null)") +
           "'.");
    }
    // Names must be unique because mxGetFieldNumber returns the first match, and a second field of
    // that name could not be reached by name.
    for (const std::string& seen : *names) {
      if (seen == name) Fail("mxCreateStructMatrix: duplicate field name '" + seen + "'.");
    }
    names->emplace_back(name);
  }
  std::size_t numel = 0;
  if (__builtin_mul_overflow(m, n, &numel)) Fail("mxCreateStructMatrix: Out of memory.");
  mxArray* a = NewArray(mxSTRUCT_CLASS, m, n);
  a->fields = names.release();
  try {
    std::size_t slots = 0;
    if (__builtin_mul_overflow(numel, a->fields->size(), &slots))
      Fail("mxCreateStructMatrix: Out of memory.");
    EnsureKids(a, slots);
  } catch (...) {
    ReleaseArray(a);
    throw;
  }
  Link(a, DefaultLife());
  return a;
}

// All cells start out null, and mxGetCell returns null for them until something is stored.
SFMX_API mxArray* mxCreateCellMatrix(size_t m, size_t n) {
  std::size_t numel = 0;
  if (__builtin_mul_overflow(m, n, &numel)) Fail("mxCreateCellMatrix: Out of memory.");
  mxArray* a = NewArray(mxCELL_CLASS, m, n);
  try {
    EnsureKids(a, numel);
  } catch (...) {
    ReleaseArray(a);
    throw;
  }
  Link(a, DefaultLife());
  return a;
}

SFMX_API mxArray* mxDuplicateArray(const mxArray* in) {
  return in ? Duplicate(in, DefaultLife()) : nullptr;
}

// Detaching first clears the list entry or parent slot, so destroying a child directly leaves an
// empty slot in its container and no dangling pointer.
SFMX_API void mxDestroyArray(mxArray* pa) {
  if (pa == nullptr) return;
  if (pa->life == Life::kWorkspace) {
    RecordError("mxDestroyArray: the array belongs to the workspace.");
    return;
  }
  DetachArray(pa);
  ReleaseArray(pa);
}

SFMX_API int mxGetNumberOfFields(const mxArray* pa) {
  return pa && pa->cls == mxSTRUCT_CLASS ? static_cast<int>(NumFields(pa)) : 0;
}

// The returned text belongs to the array and must not be used after the array is destroyed.
SFMX_API const char* mxGetFieldNameByNumber(const mxArray* pa, int n) {
  if (pa == nullptr || pa->cls != mxSTRUCT_CLASS || n < 0 ||
      static_cast<std::size_t>(n) >= NumFields(pa)) {
    return nullptr;
  }
  return (*pa->fields)[n].c_str();
}

// The comparison is case-sensitive. The -1 for an unknown name can go straight into
// mxGetFieldByNumber, which answers null for it; mxGetField relies on this.
SFMX_API int mxGetFieldNumber(const mxArray* pa, const char* name) {
  if (pa == nullptr || pa->cls != mxSTRUCT_CLASS || name == nullptr) return -1;
  for (std::size_t f = 0; f < NumFields(pa); ++f) {
    if ((*pa->fields)[f] == name) return static_cast<int>(f);
  }
  return -1;
}

SFMX_API mxArray* mxGetFieldByNumber(const mxArray* pa, size_t i, int fieldnum) {
  if (pa == nullptr || pa->cls != mxSTRUCT_CLASS || fieldnum < 0 ||
      static_cast<std::size_t>(fieldnum) >= NumFields(pa) || i >= Numel(pa)) {
    return nullptr;
  }
  // The fields of one element lie side by side: in a struct with 3 fields, element 2 and field 1
  // are in slot 2 * 3 + 1 = 7. The child stays owned by the struct.
  return GetKid(pa, i * NumFields(pa) + fieldnum);
}

SFMX_API mxArray* mxGetField(const mxArray* pa, size_t i, const char* fieldname) {
  return mxGetFieldByNumber(pa, i, mxGetFieldNumber(pa, fieldname));
}

// A bad index is recorded as an error and nothing is stored, so the value then still belongs to
// its previous holder.
SFMX_API void mxSetFieldByNumber(mxArray* pa, size_t i, int fieldnum, mxArray* value) {
  if (pa == nullptr || pa->cls != mxSTRUCT_CLASS) {
    RecordError("mxSetFieldByNumber: the array is not a struct.");
    return;
  }
  if (fieldnum < 0 || static_cast<std::size_t>(fieldnum) >= NumFields(pa) || i >= Numel(pa)) {
    RecordError("mxSetFieldByNumber: element " + std::to_string(i) + ", field " +
                std::to_string(fieldnum) + " is outside a struct of " + std::to_string(Numel(pa)) +
                " elements and " + std::to_string(NumFields(pa)) + " fields.");
    return;
  }
  SetKid(pa, i * NumFields(pa) + fieldnum, value, "mxSetFieldByNumber");
}

SFMX_API mxArray* mxGetCell(const mxArray* pa, size_t i) {
  if (pa == nullptr || pa->cls != mxCELL_CLASS || i >= Numel(pa)) return nullptr;
  return GetKid(pa, i);
}

SFMX_API void mxSetCell(mxArray* pa, size_t i, mxArray* value) {
  if (pa == nullptr || pa->cls != mxCELL_CLASS) {
    RecordError("mxSetCell: the array is not a cell array.");
    return;
  }
  if (i >= Numel(pa)) {
    RecordError("mxSetCell: index " + std::to_string(i) + " is outside a cell array of " +
                std::to_string(Numel(pa)) + " cells.");
    return;
  }
  // From here on the cell array owns the value and destroys it along with itself.
  SetKid(pa, i, value, "mxSetCell");
}

SFMX_API int mxGetString(const mxArray* pa, char* buf, size_t buflen) {
  if (buf == nullptr || buflen == 0) return 1;
  // Terminating the buffer first means that it holds a valid empty string even when the array is
  // not text.
  buf[0] = '\0';
  if (pa == nullptr || pa->cls != mxCHAR_CLASS) return 1;
  std::vector<std::size_t> ends;
  const std::string text = CharsToUtf8(pa, &ends);
  std::size_t fit = 0;  // whole characters that fit before the terminator
  // The ends are ascending, so the search can stop at the first that does not fit. For "aéb" they
  // are 1, 3 and 4; with a buffer of 3 bytes only 2 are usable, so "a" is copied and the result is
  // 1 for truncated text.
  for (std::size_t e : ends) {
    if (e > buflen - 1) break;
    fit = e;
  }
  std::memcpy(buf, text.data(), fit);
  buf[fit] = '\0';
  return fit == text.size() ? 0 : 1;
}

// The text is a separate copy from mxMalloc, including the terminator, and later changes to the
// array do not affect it.
SFMX_API char* mxArrayToString(const mxArray* pa) {
  if (pa == nullptr || pa->cls != mxCHAR_CLASS) return nullptr;
  const std::string text = CharsToUtf8(pa, nullptr);
  auto* out = static_cast<char*>(mxMalloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

SFMX_API void mexMakeArrayPersistent(mxArray* pa) {
  // Only temporaries are moved. A child of a container lives as long as its parent, and an array
  // made outside a run is on no list, so both are left alone; a second call has no effect either.
  if (pa == nullptr || pa->life != Life::kTemp) return;
  g.tempArrays.remove(pa);
  pa->life = Life::kPersistent;
  g.persistentArrays.push(pa);
}

}  // extern "C"
