// The discrete filters, as Simulink's blocks of the same names, each over every element
// of its input (one filter per element), real or complex (complex when the input or a
// coefficient is):
//   DiscreteFilter       num, den in ascending powers of z^-1
//   DiscreteTransferFcn  num, den in descending powers of z
//   DiscreteFIR          coefficients in ascending powers of z^-1
//   Biquad               second-order sections, rows [b0 b1 b2 a0 a1 a2], and a gain
// All run in direct form II transposed (see linear_filter.h), so they agree with
// scipy.signal.lfilter and sosfilt. `initial` gives the states of Simulink's direct form II
// (the delay line w[-1], ..., w[-n]; for DiscreteFIR the past inputs), turned into those
// of the transposed form at mdlStart. The input has direct feedthrough only when the
// leading numerator coefficient (of every section) is not zero, so a filter with a delay
// closes a loop as a UnitDelay does. mdlOutputs computes the output from the states;
// mdlUpdate moves them on. Nothing is allocated after mdlStart.
#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/builtins/elementwise.h"
#include "engine/builtins/keys.h"
#include "engine/builtins/linear_filter.h"

namespace sfsim::builtins {
namespace {

using C = std::complex<double>;
using detail::LinearFilter;

enum class Kind { kFilter, kTransferFcn, kFir, kBiquad };

// A filter as its keys give it, before it is set to run.
struct Design {
  std::vector<std::pair<std::vector<C>, std::vector<C>>> sections;  // num, den in z^-1
  C gain = 1.0;
  std::vector<C> initial;  // the delay line, one value per state (empty: zeros)
  bool complex = false;    // a coefficient, the gain or a state is complex
};

std::vector<C> ValuesOf(const mxArray* a) {
  std::vector<C> v;
  for (std::size_t k = 0; k < mxGetNumberOfElements(a); ++k)
    v.push_back(detail::OperandAt(a, static_cast<int>(k)));
  return v;
}

// The design of `kind` from its dialog parameters, or the problem with them.
std::optional<ParamProblem> DesignOf(Kind kind, const mxArray* const* params, Design& d) {
  int initialKey = -1;
  switch (kind) {
    case Kind::kFilter:
    case Kind::kTransferFcn: {
      for (int key : {kFilterNum, kFilterDen}) {
        if (auto problem = detail::RequireOperand(params, key)) return problem;
      }
      std::vector<C> num = ValuesOf(params[kFilterNum]), den = ValuesOf(params[kFilterDen]);
      if (den[0] == 0.0) return ParamProblem{kFilterDen, "its first coefficient must not be 0"};
      if (kind == Kind::kTransferFcn) {
        // Descending powers of z: H = num(z) / den(z) = z^-n num(z) / (z^-n den(z)).
        std::size_t lead = 0;
        while (lead + 1 < num.size() && num[lead] == 0.0) ++lead;
        num.erase(num.begin(), num.begin() + static_cast<std::ptrdiff_t>(lead));
        if (num.size() > den.size())
          return ParamProblem{kFilterNum, "has order " + std::to_string(num.size() - 1) +
                                              ", more than the denominator's " +
                                              std::to_string(den.size() - 1) +
                                              "; the transfer function must be proper"};
        num.insert(num.begin(), den.size() - num.size(), 0.0);
      }
      d.sections.emplace_back(std::move(num), std::move(den));
      d.complex = mxIsComplex(params[kFilterNum]) || mxIsComplex(params[kFilterDen]);
      initialKey = kFilterInitial;
      break;
    }
    case Kind::kFir:
      if (auto problem = detail::RequireOperand(params, kFirCoefficients)) return problem;
      d.sections.emplace_back(ValuesOf(params[kFirCoefficients]), std::vector<C>{1.0});
      d.complex = mxIsComplex(params[kFirCoefficients]);
      initialKey = kFirInitial;
      break;
    case Kind::kBiquad: {
      const mxArray* sos = params[kBiquadSos];
      if (!mxIsDouble(sos) || mxGetNumberOfDimensions(sos) != 2 || mxGetN(sos) != 6 ||
          mxGetM(sos) == 0)
        return ParamProblem{kBiquadSos, "must be a matrix of rows [b0 b1 b2 a0 a1 a2]"};
      const std::size_t rows = mxGetM(sos);
      for (std::size_t r = 0; r < rows; ++r) {
        std::vector<C> num, den;
        for (std::size_t c = 0; c < 6; ++c) {
          const C v = detail::OperandAt(sos, static_cast<int>(c * rows + r));
          if (!std::isfinite(v.real()) || !std::isfinite(v.imag()))
            return ParamProblem{kBiquadSos, "must be finite"};
          (c < 3 ? num : den).push_back(v);
        }
        if (den[0] == 0.0)
          return ParamProblem{kBiquadSos, "row " + std::to_string(r + 1) + " has a0 = 0"};
        d.sections.emplace_back(std::move(num), std::move(den));
      }
      if (auto problem = detail::RequireOperand(params, kBiquadGain)) return problem;
      if (mxGetNumberOfElements(params[kBiquadGain]) != 1)
        return ParamProblem{kBiquadGain, "must be a scalar"};
      d.gain = detail::OperandAt(params[kBiquadGain], 0);
      d.complex = mxIsComplex(sos) || mxIsComplex(params[kBiquadGain]);
      return std::nullopt;
    }
  }
  const auto& [num, den] = d.sections[0];
  const std::size_t states = std::max(num.size(), den.size()) - 1;
  const mxArray* initial = params[initialKey];
  if (auto problem = detail::RequireOperand(params, initialKey)) return problem;
  const std::size_t n = mxGetNumberOfElements(initial);
  if (n != 1 && n != states)
    return ParamProblem{initialKey, "has " + std::to_string(n) + " values; give a scalar or one " +
                                        "per state (" + std::to_string(states) + ")"};
  d.initial.assign(states, detail::OperandAt(initial, 0));
  if (n != 1) d.initial = ValuesOf(initial);
  d.complex = d.complex || mxIsComplex(initial);
  return std::nullopt;
}

bool Feedthrough(const Design& d) {
  for (const auto& section : d.sections) {
    if (section.first[0] == 0.0) return false;
  }
  return true;
}

// The running filter: sections in cascade, each with its states per element.
template <typename T>
struct Cascade {
  std::vector<LinearFilter<T>> sections;
  std::vector<std::size_t> offset;  // of each section's states within an element's
  std::size_t perElement = 0;       // states per element
  std::vector<T> states;            // element by element
  T gain = T(1);
  bool scaled = false;           // gain != 1
  std::ptrdiff_t firstRead = 0;  // the output starts at this section; -1 reads the input

  Cascade(const Design& d, std::size_t elements) {
    for (const auto& [num, den] : d.sections) {
      std::vector<T> b, a;
      for (const C& c : num) b.push_back(Narrow(c));
      for (const C& c : den) a.push_back(Narrow(c));
      sections.emplace_back(std::move(b), std::move(a));
      offset.push_back(perElement);
      perElement += sections.back().order();
    }
    gain = Narrow(d.gain);
    scaled = gain != T(1);
    firstRead = -1;
    for (std::size_t s = 0; s < sections.size(); ++s) {
      if (sections[s].b[0] == T(0)) firstRead = static_cast<std::ptrdiff_t>(s);
    }
    std::vector<T> line;
    for (const C& c : d.initial) line.push_back(Narrow(c));
    std::vector<T> first(perElement, T(0));
    if (!line.empty()) sections[0].statesFromDelayLine(line, first.data());
    for (std::size_t e = 0; e < elements; ++e)
      states.insert(states.end(), first.begin(), first.end());
  }

  static T Narrow(C c) {
    if constexpr (std::is_same_v<T, double>) {
      return c.real();
    } else {
      return c;
    }
  }

  // The output of element e: from the input x when every section passes it straight
  // through, else from the states of the last section that does not (x unread).
  template <typename Input>
  T output(std::size_t e, Input&& x) const {
    const T* z = states.data() + e * perElement;
    std::size_t s = 0;
    T v;
    if (firstRead < 0) {
      v = scaled ? gain * x() : x();
    } else {
      s = static_cast<std::size_t>(firstRead);
      v = T(0);
    }
    for (; s < sections.size(); ++s) v = sections[s].output(z + offset[s], v);
    return v;
  }

  void update(std::size_t e, T x) {
    T* z = states.data() + e * perElement;
    T v = scaled ? gain * x : x;
    for (std::size_t s = 0; s < sections.size(); ++s) {
      const T y = sections[s].output(z + offset[s], v);
      sections[s].advance(z + offset[s], v, y);
      v = y;
    }
  }
};

struct FilterState {
  std::unique_ptr<Cascade<double>> real;
  std::unique_ptr<Cascade<C>> complex;
};

template <Kind K>
struct Traits;
template <>
struct Traits<Kind::kFilter> {
  static constexpr detail::ElementwiseKind kind{
      "DiscreteFilter", 1, 1, detail::Complexity::kFollow, -1, kFilterSampleTime, true};
};
template <>
struct Traits<Kind::kTransferFcn> {
  static constexpr detail::ElementwiseKind kind{
      "DiscreteTransferFcn", 1, 1, detail::Complexity::kFollow, -1, kFilterSampleTime, true};
};
template <>
struct Traits<Kind::kFir> {
  static constexpr detail::ElementwiseKind kind{
      "DiscreteFIR", 1, 1, detail::Complexity::kFollow, -1, kFirSampleTime, true};
};
template <>
struct Traits<Kind::kBiquad> {
  static constexpr detail::ElementwiseKind kind{
      "Biquad", 1, 1, detail::Complexity::kFollow, -1, kBiquadSampleTime, true};
};

template <Kind K>
void Sizes(SimStruct* S) {
  detail::ElementwiseSizes(S, Traits<K>::kind);
  if (ssGetErrorStatus(S) != nullptr || ssGetNumInputPorts(S) != 1) return;
  Design d;
  DesignOf(K, S->sfcnParams, d);  // checked by ElementwiseSizes
  ssSetInputPortDirectFeedThrough(S, 0, Feedthrough(d) ? 1 : 0);
  if (d.complex) ssSetOutputPortComplexSignal(S, 0, COMPLEX_YES);
}

template <Kind K>
void Start(SimStruct* S) {
  detail::Guarded(S, [S] {
    auto* state = new FilterState;
    ssGetPWork(S)[0] = state;
    Design d;
    DesignOf(K, S->sfcnParams, d);
    const auto elements = static_cast<std::size_t>(detail::Width(S));
    if (detail::IsComplexOutput(S, 0)) {
      state->complex = std::make_unique<Cascade<C>>(d, elements);
    } else {
      state->real = std::make_unique<Cascade<double>>(d, elements);
    }
  });
}

void Outputs(SimStruct* S, int_T) {
  const FilterState& f = *detail::StateOf<FilterState>(S);
  const int n = detail::Width(S);
  if (f.real) {
    double* y = ssGetOutputPortRealSignal(S, 0);
    for (int k = 0; k < n; ++k)
      y[k] = f.real->output(k, [S, k] { return detail::RealInputAt(S, 0, k); });
    return;
  }
  for (int k = 0; k < n; ++k)
    detail::SetOutput(S, 0, k, f.complex->output(k, [S, k] { return detail::InputAt(S, 0, k); }));
}

void Update(SimStruct* S, int_T) {
  FilterState& f = *detail::StateOf<FilterState>(S);
  const int n = detail::Width(S);
  if (f.real) {
    for (int k = 0; k < n; ++k) f.real->update(k, detail::RealInputAt(S, 0, k));
    return;
  }
  for (int k = 0; k < n; ++k) f.complex->update(k, detail::InputAt(S, 0, k));
}

void Terminate(SimStruct* S) {
  detail::FreeState<FilterState>(S);
}

template <Kind K>
void Bind(SimStruct* S) {
  detail::BindElementwise<Traits<K>::kind>(S);
  S->callbacks.mdlInitializeSizes = Sizes<K>;
  S->callbacks.mdlStart = Start<K>;
  S->callbacks.mdlOutputs = Outputs;
  S->callbacks.mdlUpdate = Update;
  S->callbacks.mdlTerminate = Terminate;
}

template <Kind K>
std::optional<ParamProblem> Check(const mxArray* const* params) {
  Design d;
  if (auto problem = DesignOf(K, params, d)) return problem;
  return detail::RequireSampleTime(params, Traits<K>::kind.sampleTime);
}

}  // namespace

void BindDiscreteFilter(SimStruct* S) {
  Bind<Kind::kFilter>(S);
}
std::optional<ParamProblem> CheckDiscreteFilter(const mxArray* const* params) {
  return Check<Kind::kFilter>(params);
}
void BindDiscreteTransferFcn(SimStruct* S) {
  Bind<Kind::kTransferFcn>(S);
}
std::optional<ParamProblem> CheckDiscreteTransferFcn(const mxArray* const* params) {
  return Check<Kind::kTransferFcn>(params);
}
void BindDiscreteFIR(SimStruct* S) {
  Bind<Kind::kFir>(S);
}
std::optional<ParamProblem> CheckDiscreteFIR(const mxArray* const* params) {
  return Check<Kind::kFir>(params);
}
void BindBiquad(SimStruct* S) {
  Bind<Kind::kBiquad>(S);
}
std::optional<ParamProblem> CheckBiquad(const mxArray* const* params) {
  return Check<Kind::kBiquad>(params);
}

}  // namespace sfsim::builtins
