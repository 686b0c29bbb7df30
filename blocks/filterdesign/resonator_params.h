// Resonator parameters from a transfer function.
//
// H(z) = B(z) / A(z) with B(z) = sum b_m z^-m and A(z) = sum a_m z^-m becomes a bank of n
// complex first-order resonators with poles z_i on the unit circle, real gains r_i,
// complex output weights w_i and a direct term d. With common feedback (e = u - sum x)
// the bank
//     y = d e + sum w_i x_i,      x_i <- z_i (x_i + r_i e)
// has H as its transfer function when
//     r_i = Re prod_j (1 - conj(z_i) p_j) / prod_{j != i} (1 - conj(z_i) z_j)
// over the poles p_j of H, w_i = H(z_i) and d = b_0 / a_0.
//
// The resonator poles are either given, or one of two candidate sets whose members are
// all on the unit circle: the roots of reverse(A) - A (difference set) or of
// A + reverse(A) (sum set). Automatic placement takes the difference set unless its gains
// add up to more than 1; guided placement takes the set whose angles lie closer to a
// reference vector. Polynomial roots come from the MATLAB function "roots".
#pragma once

#include <cstdint>

#include "host/sfunction.h"
#include "typedsignal/complex.h"
#include "typedsignal/composite.h"
#include "typedsignal/matrix.h"

namespace filterdesign {

enum class Placement : std::int32_t {
  Automatic = 1,  // the difference or the sum set, by the sum of the difference gains
  Given = 2,      // the poles of a given vector, moved onto the unit circle
  Guided = 3,     // the candidate set closer in angle to a reference vector
};

// The signature of mexCallMATLAB, through which "roots" is called.
using MatlabCall = int (*)(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                           const char* functionName);

// Rewrites z, w, r and d of the ResParam `out` from the TransferFn `tf`, which the caller
// has validated (both polynomials hold a nonzero coefficient, num is not longer than den
// once leading zeros are dropped); the coefficients are used as they are, leading zeros
// included. `vector` holds the given poles (Given) or the reference (Guided); it may be
// null, and one without exactly n elements falls back to automatic placement. Any other
// placement value counts as automatic.
//
// A root list shorter than the computation needs never leads to a read past it: short
// poles give a fresh ResParam; a short candidate set leaves the other set chosen when that
// one is complete, and a fresh ResParam when neither is.
//
// z, w and r end as 1 x n rows (0 x 0 for n = 0) and are rewritten in place when they
// already hold n elements, so repeated conversions of one size do not reallocate them.
void ComputeResonatorParams(const CompositeValue& tf, std::int32_t placement,
                            const ComplexMatrix* vector, CompositeValue& out,
                            MatlabCall call = mexCallMATLAB);

// ---- The steps of the computation, exposed for their own tests.

// Resonator order: non-real values first, then real ones; within each group descending
// real parts, and the smaller imaginary part first among equal real parts.
bool ResonatorPrecedes(Complex x, Complex y);
// Sorts v[0 .. n-1] into resonator order. An insertion sort: it stays within the array
// even when NaN parts make the order partial.
void SortResonatorOrder(Complex* v, std::int32_t n);
// Divides each of v[0 .. n-1] by its magnitude; zeros stay zero.
void ScaleToUnitMagnitude(Complex* v, std::int32_t n);
// Re of prod_j (1 - conj(Z_i) P_j), divided after each j != i by (1 - conj(Z_i) Z_j).
double GainProduct(const Complex* Z, const Complex* P, std::int32_t n, std::int32_t i);
// arg x - arg y wrapped into [-pi, pi).
double WrappedAngleDifference(Complex x, Complex y);

}  // namespace filterdesign
