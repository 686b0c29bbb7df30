#include "blocks/filterdesign/resonator_params.h"

#include <cmath>
#include <new>
#include <numbers>

namespace filterdesign {
namespace {

constexpr double kPi = std::numbers::pi;

// Working matrices are owning; one whose storage could not be obtained is not usable.
template <typename M>
M& Usable(M& m) {
  if (m.numel > 0 && m.data == nullptr) throw std::bad_alloc();
  return m;
}

// Element k in column-major order, across a view's gap.
double ElementAt(const RealMatrix& m, std::int32_t k) {
  return m.data[(k / m.rows) * m.ld() + k % m.rows];
}

// The elements a root list really holds.
std::int32_t Available(const ComplexMatrix& m) {
  return m.data != nullptr ? m.numel : 0;
}

// "roots" of a coefficient vector, highest power first, into a complex column. The
// status of the call is not examined: a failed call leaves an empty result.
void Roots(const RealMatrix& poly, ComplexMatrix& roots, MatlabCall call) {
  mxArray* in = ToMxArray(poly);
  if (in == nullptr) throw std::bad_alloc();
  mxArray* result = nullptr;
  call(1, &result, 1, &in, "roots");
  if (result != nullptr) {
    roots.assignFromMxArray(result);
    mxDestroyArray(result);
  } else {
    roots.resize(0, 0);
  }
  mxDestroyArray(in);
}

// An output field as a 1 x n row; storage that already holds n elements is kept.
template <typename M>
void MakeRow(M& m, std::int32_t n) {
  if (m.numel != n || m.data == nullptr || (m.rows != 1 && m.cols != 1)) m.resize(1, n);
  if (n > 0) {
    Usable(m);
    m.rows = 1;
    m.cols = n;
  }
}

void SetDirectTerm(RealMatrix& d, double value) {
  if (d.numel < 1 || d.data == nullptr) d.resize(1, 1);
  Usable(d).data[0] = value;
}

// The candidate sets' steps: sort, move onto the unit circle, gains against the poles.
void PrepareSet(ComplexMatrix& Z, const ComplexMatrix& P, std::int32_t n, double* gains) {
  SortResonatorOrder(Z.data, n);
  ScaleToUnitMagnitude(Z.data, n);
  for (std::int32_t i = 0; i < n; ++i) gains[i] = GainProduct(Z.data, P.data, n, i);
}

double AngularDistance(const ComplexMatrix& Z, const ComplexMatrix& reference, std::int32_t n) {
  double e = 0.0;
  for (std::int32_t k = 0; k < n; ++k) {
    const Complex v = reference.at(k % reference.rows, k / reference.rows);
    e += std::pow(WrappedAngleDifference(Z.data[k], v), 2.0);
  }
  return e;
}

// sum_m c_m zi^-(m+1) over the coefficients c_m = reversed[count - 1 - m], added from the
// highest m down.
Complex PowerSum(const double* reversed, std::int32_t count, Complex zi) {
  Complex s;
  for (std::int32_t m = count - 1; m >= 0; --m) {
    add(s, scale(reversed[count - 1 - m], power(zi, -static_cast<double>(m + 1))));
  }
  return s;
}

}  // namespace

bool ResonatorPrecedes(Complex x, Complex y) {
  const bool xComplex = x.im != 0.0;
  const bool yComplex = y.im != 0.0;
  if (xComplex != yComplex) return xComplex;
  return x.re > y.re || (x.re == y.re && x.im < y.im);
}

void SortResonatorOrder(Complex* v, std::int32_t n) {
  for (std::int32_t i = 1; i < n; ++i) {
    const Complex key = v[i];
    std::int32_t j = i;
    for (; j > 0 && ResonatorPrecedes(key, v[j - 1]); --j) v[j] = v[j - 1];
    v[j] = key;
  }
}

void ScaleToUnitMagnitude(Complex* v, std::int32_t n) {
  for (std::int32_t k = 0; k < n; ++k) {
    const double m = std::sqrt(v[k].re * v[k].re + v[k].im * v[k].im);
    if (m != 0.0) {
      v[k].re /= m;
      v[k].im /= m;
    }
  }
}

double GainProduct(const Complex* Z, const Complex* P, std::int32_t n, std::int32_t i) {
  const Complex zc(Z[i].re, -Z[i].im);
  Complex g(1.0, 0.0);
  for (std::int32_t j = 0; j < n; ++j) {
    const Complex zp = multiply(zc, P[j]);
    g = multiply(g, Complex(1.0 - zp.re, -zp.im));
    if (j != i) {
      const Complex zz = multiply(zc, Z[j]);
      g = divide(g, Complex(1.0 - zz.re, -zz.im));
    }
  }
  return realPart(g);
}

double WrappedAngleDifference(Complex x, Complex y) {
  const auto wrap = [](double t) { return std::fmod(t, kTwoPi) + (t < 0.0 ? kTwoPi : 0.0) - kPi; };
  const double phiX = wrap(std::atan2(x.im, x.re) + kPi);
  const double phiY = wrap(std::atan2(y.im, y.re) + kPi);
  return wrap(phiX - phiY + kPi);
}

namespace {

// The transfer function with both polynomials reversed (lowest power first) and divided
// by the leading coefficient of the denominator.
struct Normalised {
  RealMatrix b;   // the numerator's nb coefficients, num's shape
  RealMatrix a;   // the denominator's, extended to N with zeros when num is longer
  RealMatrix Dn;  // a in storage order reversed back, a's shape: the pole polynomial
  std::int32_t nb = 0;
  std::int32_t N = 0;   // the longer polynomial's length; the bank has N - 1 resonators
  double direct = 0.0;  // b0 / c
};

// False when the denominator holds no nonzero coefficient.
bool Normalise(const RealMatrix& num, const RealMatrix& den, Normalised& p) {
  const std::int32_t nb = num.data != nullptr ? num.numel : 0;
  const std::int32_t na = den.data != nullptr ? den.numel : 0;
  const std::int32_t N = nb > na ? nb : na;
  p.nb = nb;
  p.N = N;

  // Reverse both polynomials; a longer numerator extends the denominator into an N x 1
  // column with zeros after its last coefficient (before its first reversed one).
  RealMatrix& b = p.b;
  b.resize(num.rows, num.cols);
  Usable(b);
  for (std::int32_t k = 0; k < nb; ++k) b.data[k] = ElementAt(num, nb - 1 - k);
  const bool extended = nb > na;
  RealMatrix& a = p.a;
  a.resize(extended ? N : den.rows, extended ? 1 : den.cols);
  Usable(a);
  for (std::int32_t k = 0; k < na; ++k) a.data[N - na + k] = ElementAt(den, na - 1 - k);

  // Leading coefficient: the first nonzero one of the extended denominator.
  std::int32_t lead = N - 1;
  while (lead >= 0 && a.data[lead] == 0.0) --lead;
  if (lead < 0) return false;
  const double c = a.data[lead];

  // b0 / c: zero for a numerator that starts with a zero, so that d, z, r and w still
  // describe num/den (the resonators then carry the whole response).
  const double b0 = nb > 0 ? b.data[nb - 1] : 0.0;
  p.direct = b0 / c;

  for (std::int32_t k = 0; k < nb; ++k) b.data[k] /= c;
  for (std::int32_t k = 0; k < N; ++k) a.data[k] /= c;

  // Dn in storage order, with den's shape (an N x 1 column when extended).
  p.Dn.resize(a.rows, a.cols);
  Usable(p.Dn);
  for (std::int32_t k = 0; k < N; ++k) p.Dn.data[k] = a.data[N - 1 - k];
  return true;
}

// The placement asked for, automatic where the vector it needs is missing or of another
// element count than n.
Placement EffectivePlacement(std::int32_t placement, const ComplexMatrix* vector, std::int32_t n) {
  const Placement mode = placement == static_cast<std::int32_t>(Placement::Given) ? Placement::Given
                         : placement == static_cast<std::int32_t>(Placement::Guided)
                             ? Placement::Guided
                             : Placement::Automatic;
  if (mode != Placement::Automatic &&
      (vector == nullptr || vector->numel != n || (n > 0 && vector->data == nullptr))) {
    return Placement::Automatic;
  }
  return mode;
}

// Given placement: a copy of the given poles, sorted and moved onto the unit circle, and
// their gains against the poles P. r is already a 1 x n row.
void PlaceGiven(const ComplexMatrix& vector, const ComplexMatrix& P, std::int32_t n,
                ComplexMatrix& z, RealMatrix& r) {
  ComplexMatrix V(n, 1);
  Usable(V);
  for (std::int32_t k = 0; k < n; ++k) V.data[k] = vector.at(k % vector.rows, k / vector.rows);
  SortResonatorOrder(V.data, n);
  ScaleToUnitMagnitude(V.data, n);
  MakeRow(z, n);
  for (std::int32_t i = 0; i < n; ++i) {
    r.data[i] = GainProduct(V.data, P.data, n, i);
    z.data[i] = V.data[i];
  }
}

// Automatic and guided placement: the roots of reverse(Dn) - Dn (difference set) and of
// Dn + reverse(Dn) (sum set), each prepared against the poles P, and one of them chosen.
// False when neither set is complete. r is already a 1 x n row.
bool PlaceFromCandidates(const RealMatrix& Dn, const ComplexMatrix& P, Placement mode,
                         const ComplexMatrix* reference, std::int32_t n, ComplexMatrix& z,
                         RealMatrix& r, MatlabCall call) {
  const std::int32_t N = n + 1;
  RealMatrix difference(Dn.rows, Dn.cols);
  RealMatrix sum(Dn.rows, Dn.cols);
  Usable(difference);
  Usable(sum);
  for (std::int32_t k = 0; k < N; ++k) {
    difference.data[k] = Dn.data[N - 1 - k] - Dn.data[k];
    sum.data[k] = Dn.data[k] + Dn.data[N - 1 - k];
  }
  ComplexMatrix Zminus;
  ComplexMatrix Zplus;
  Roots(difference, Zminus, call);
  Roots(sum, Zplus, call);
  const bool minusComplete = Available(Zminus) >= n;
  const bool plusComplete = Available(Zplus) >= n;
  if (!minusComplete && !plusComplete) return false;

  RealMatrix Rminus(n, 1);
  RealMatrix Rplus(n, 1);
  Usable(Rminus);
  Usable(Rplus);
  double S = 0.0;
  if (minusComplete) {
    PrepareSet(Zminus, P, n, Rminus.data);
    for (std::int32_t i = 0; i < n; ++i) S += Rminus.data[i];
  }
  if (plusComplete) PrepareSet(Zplus, P, n, Rplus.data);

  bool chooseSum = plusComplete;
  if (minusComplete && plusComplete) {
    if (mode == Placement::Guided) {
      // Equal distances choose the sum set, a NaN comparison the difference set.
      chooseSum = AngularDistance(Zminus, *reference, n) >= AngularDistance(Zplus, *reference, n);
    } else {
      chooseSum = S > 1.0;  // S = 1 and a NaN S keep the difference set
    }
  }
  const ComplexMatrix& chosen = chooseSum ? Zplus : Zminus;
  const RealMatrix& gains = chooseSum ? Rplus : Rminus;
  MakeRow(z, n);
  for (std::int32_t i = 0; i < n; ++i) {
    z.data[i] = chosen.data[i];
    r.data[i] = gains.data[i];
  }
  return true;
}

// The output weights H(z_i); both sums carry the same extra factor z_i^-1.
void SetWeights(const Normalised& p, const ComplexMatrix& z, ComplexMatrix& w) {
  const std::int32_t n = p.N - 1;
  MakeRow(w, n);
  for (std::int32_t i = 0; i < n; ++i) {
    w.data[i] = divide(PowerSum(p.b.data, p.nb, z.data[i]), PowerSum(p.a.data, p.N, z.data[i]));
  }
}

}  // namespace

void ComputeResonatorParams(const CompositeValue& tf, std::int32_t placement,
                            const ComplexMatrix* vector, CompositeValue& out, MatlabCall call) {
  if (tf.typeCode != TypeCode::TransferFn || tf.count < 2 || out.typeCode != TypeCode::ResParam ||
      out.count < 4) {
    return;
  }
  ComplexMatrix& z = *out.complexItem(ResParamField::z);
  ComplexMatrix& w = *out.complexItem(ResParamField::w);
  RealMatrix& r = *out.realItem(ResParamField::r);

  Normalised p;
  if (!Normalise(*tf.realItem(TransferFnField::num), *tf.realItem(TransferFnField::den), p)) {
    MakeFresh(out);
    return;
  }
  const std::int32_t n = p.N - 1;
  ComplexMatrix P;
  Roots(p.Dn, P, call);
  if (Available(P) < n) {
    MakeFresh(out);
    return;
  }

  const Placement mode = EffectivePlacement(placement, vector, n);
  MakeRow(r, n);
  if (mode == Placement::Given) {
    PlaceGiven(*vector, P, n, z, r);
  } else if (!PlaceFromCandidates(p.Dn, P, mode, vector, n, z, r, call)) {
    MakeFresh(out);
    return;
  }
  SetWeights(p, z, w);
  SetDirectTerm(*out.realItem(ResParamField::d), p.direct);
}

}  // namespace filterdesign
