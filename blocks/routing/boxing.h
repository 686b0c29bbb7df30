// Boxer and Unboxer move elements between a plain signal and a typed vector.
//
// Boxer publishes the input elements in input order, all of them or only those that are
// not NaN. A complex element counts as NaN by its real part alone, so 1 + NaN i survives
// and NaN + 1i does not: the NaN padding Unboxer writes has a NaN real part in every
// element it fills.
//
// Unboxer writes the first min(n, W) vector elements and fills the rest of the W outputs,
// so an output of width W always receives exactly W elements whatever n is.
//
// T is double or any record with double members `re` and `im`.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace routing {

inline bool IsMissing(double x) {
  return std::isnan(x);
}
template <class C>
bool IsMissing(const C& z) {
  return std::isnan(z.re);
}

// Input element k of a signal read through its element pointers.
template <class T>
const T& Element(const void* const* in, std::size_t k) {
  return *static_cast<const T*>(in[k]);
}

// The number of elements a Boxer step publishes from `width` inputs.
template <class T>
std::size_t CountPublished(const void* const* in, std::size_t width, bool keepAll) {
  if (keepAll) return width;
  std::size_t n = 0;
  for (std::size_t k = 0; k < width; ++k) n += IsMissing(Element<T>(in, k)) ? 0 : 1;
  return n;
}

// Writes the published elements to out[0 ..]; `out` holds CountPublished of them.
template <class T>
void CopyPublished(const void* const* in, std::size_t width, bool keepAll, T* out) {
  std::size_t j = 0;
  for (std::size_t k = 0; k < width; ++k) {
    const T& x = Element<T>(in, k);
    if (keepAll || !IsMissing(x)) out[j++] = x;
  }
}

// The same in one pass, for storage of `capacity` elements that usually has the size of
// the result already: writes the published elements while they fit and answers how many
// there are. When the answer is at most `capacity`, out[0 .. answer) holds them all; any
// element of out up to `capacity` may have been written, none past it.
template <class T>
std::size_t CopyPublishedWithin(const void* const* in, std::size_t width, bool keepAll, T* out,
                                std::size_t capacity) {
  if (keepAll && capacity >= width) {
    for (std::size_t k = 0; k < width; ++k) out[k] = Element<T>(in, k);
    return width;
  }
  std::size_t j = 0;
  std::size_t k = 0;
  for (; k < width && j < capacity; ++k) {
    const T& x = Element<T>(in, k);
    if (keepAll || !IsMissing(x)) out[j++] = x;
  }
  for (; k < width; ++k) j += keepAll || !IsMissing(Element<T>(in, k)) ? 1 : 0;
  return j;
}

// y[0 .. width) from a vector of n elements stored column by column with leading
// dimension `ld` (rows + gap, so a view into a larger matrix is read element by element
// and the gap is skipped); elements past n become `fill`. No storage reads as no elements.
// `fill` comes by reference: a complex one passed by value sits in two registers and
// would be written as two 8-byte halves per element, twice the stores of one copy. Kept
// inline in the block's step: for a narrow output the call would cost more than the copy.
template <class T>
[[gnu::always_inline]] inline void Unbox(const T* data, std::int64_t n, std::int64_t rows,
                                         std::int64_t ld, T* y, std::int64_t width, const T& fill) {
  std::int64_t m = n < width ? n : width;
  if (data == nullptr || m < 0 || (ld != rows && rows < 1)) m = 0;
  if (ld == rows) {
    for (std::int64_t i = 0; i < m; ++i) y[i] = data[i];
  } else {
    for (std::int64_t i = 0; i < m; ++i) y[i] = data[(i / rows) * ld + i % rows];
  }
  for (std::int64_t i = m; i < width; ++i) y[i] = fill;
}

}  // namespace routing
