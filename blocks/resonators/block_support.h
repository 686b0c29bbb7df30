// Pieces the resonator block shells share: a vector resize that keeps the leading
// elements.
#pragma once

#include <algorithm>
#include <cstdint>

#include "typedsignal/composite.h"
#include "typedsignal/matrix.h"

namespace resonators {

// Makes an owning vector hold n elements as an n x 1 column, the first min(old count, n)
// elements moved over in storage order and the others zero. Allocates only when the
// element count changes, so a state vector or delay line of settled length is reused.
// A view cannot change its storage: MatrixViewError.
template <class T>
[[gnu::noinline]] void ResizeKeepingFrontSlow(BasicMatrix<T>& v, std::int32_t n) {
  if (v.mode == StorageMode::REF) throw MatrixViewError();
  if (v.numel == n) return;
  BasicMatrix<T> fresh(n, 1, StorageMode::TMP);
  if (fresh.data != nullptr && v.data != nullptr) {
    std::copy_n(v.data, std::min(v.numel, n), fresh.data);
  }
  v.takeOver(fresh);  // frees the old storage
}

// The settled case, every step, is a compare in the caller.
template <class T>
inline void ResizeKeepingFront(BasicMatrix<T>& v, std::int32_t n) {
  if (v.numel == n && v.mode != StorageMode::REF) [[likely]]
    return;
  ResizeKeepingFrontSlow(v, n);
}

}  // namespace resonators
