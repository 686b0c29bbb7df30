// Pieces the resonator block shells share: a vector resize that keeps the leading
// elements, and emptying a ResParam in place.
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
void ResizeKeepingFront(BasicMatrix<T>& v, std::int32_t n) {
  if (v.mode == StorageMode::REF) throw MatrixViewError();
  if (v.numel == n) return;
  BasicMatrix<T> fresh(n, 1, StorageMode::TMP);
  if (fresh.data != nullptr && v.data != nullptr) {
    std::copy_n(v.data, std::min(v.numel, n), fresh.data);
  }
  v.assign(fresh);  // takes the temporary's storage over and frees the old one
}

// Leaves p as a fresh ResParam has it (z, w, r without elements, d = 0 as 1 x 1) without
// building one, so a trigger held high over a missing input does not allocate per step.
inline void EmptyResParam(CompositeValue& p) {
  if (p.typeCode != TypeCode::ResParam || p.count < 4) return;
  p.complexItem(ResParamField::z)->resize(0, 0);
  p.complexItem(ResParamField::w)->resize(0, 0);
  p.realItem(ResParamField::r)->resize(0, 0);
  RealMatrix* d = p.realItem(ResParamField::d);
  d->resize(1, 1);
  if (d->data != nullptr) d->data[0] = 0.0;
}

}  // namespace resonators
