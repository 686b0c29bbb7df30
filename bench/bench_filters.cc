// The discrete filter built-ins in a model against their kernel alone: Constant -> filter
// -> Terminator for 10^6 steps through the engine's Simulation API, and the same
// coefficients run by LinearFilter in a plain loop. Cases: DiscreteTransferFcn of order 2
// and 16 with real coefficients, of order 16 with complex ones, and Biquad with the eight
// sections of the real order-16 filter. Reports CPU ns a step of both, their ratio, and
// the heap allocations of the steps (which must be 0). Times are CPU time of the thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/bench_support.h"
#include "engine/builtins/linear_filter.h"
#include "engine/model/model_file.h"
#include "engine/mx/runtime.h"
#include "engine/sim/simulation.h"

namespace {

using bench::CpuSeconds;
using C = std::complex<double>;
using sfsim::builtins::detail::LinearFilter;

constexpr int kSteps = 1'000'000;
constexpr double kPi = 3.14159265358979323846;

// Polynomials in z^-1, ascending powers.
template <typename T>
std::vector<T> Times(const std::vector<T>& p, const std::vector<T>& q) {
  std::vector<T> out(p.size() + q.size() - 1, T(0));
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = 0; j < q.size(); ++j) out[i + j] += p[i] * q[j];
  }
  return out;
}

// Section k of eight: poles at radius 0.9, a double zero at z = -1.
struct Section {
  std::vector<double> b, a;
};
Section SectionOf(int k) {
  const double angle = kPi * (k + 0.5) / 8.0;
  return {{0.01, 0.02, 0.01}, {1.0, -1.8 * std::cos(angle), 0.81}};
}

// The real filter of `order` (even): the first order/2 sections multiplied out.
Section RealFilter(int order) {
  Section f{{1.0}, {1.0}};
  for (int k = 0; k < order / 2; ++k) {
    const Section s = SectionOf(k);
    f.b = Times(f.b, s.b);
    f.a = Times(f.a, s.a);
  }
  return f;
}

// A complex filter of order 16: sixteen poles at radius 0.9 around the upper half plane.
struct ComplexFilter {
  std::vector<C> b, a;
};
ComplexFilter ComplexOf16() {
  ComplexFilter f{{C(1.0)}, {C(1.0)}};
  for (int k = 0; k < 16; ++k) {
    f.a = Times(f.a, {C(1.0), -std::polar(0.9, kPi * (k + 0.5) / 16.0)});
    f.b = Times(f.b, {C(0.5), C(0.5)});
  }
  return f;
}

std::string Json(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}
std::string Json(const std::vector<double>& v) {
  std::string out = "[";
  for (std::size_t k = 0; k < v.size(); ++k) out += (k ? ", " : "") + Json(v[k]);
  return out + "]";
}
std::string Json(const std::vector<C>& v) {
  std::vector<double> re, im;
  for (const C& c : v) {
    re.push_back(c.real());
    im.push_back(c.imag());
  }
  return R"({"re": )" + Json(re) + R"(, "im": )" + Json(im) + "}";
}

std::string ModelText(const std::string& filter) {
  return R"({"simulation": {"start": 0, "stop": )" + std::to_string(kSteps - 1) +
         R"(, "step": 1},
  "blocks": [{"name": "u", "block": "Constant", "value": 1}, )" +
         filter + R"(, {"name": "end", "block": "Terminator"}],
  "lines": [{"from": "u", "to": "f"}, {"from": "f", "to": "end"}]})";
}

// The filter block of each case, and its kernel's seconds over the run's steps.
struct FilterCase {
  const char* name;
  std::string (*block)();
  double (*kernelSeconds)();
};

// Runs `filters` in a chain on a constant input, as the model's one block runs them.
template <typename T>
double ChainSeconds(const std::vector<LinearFilter<T>>& filters) {
  std::vector<std::vector<T>> states;
  for (const auto& f : filters) states.emplace_back(f.order(), T(0));
  double input = 1.0;
  benchmark::DoNotOptimize(input);
  T sink(0);
  const double begin = CpuSeconds();
  for (int k = 0; k < kSteps; ++k) {
    T x(input);
    for (std::size_t s = 0; s < filters.size(); ++s) {
      const T y = filters[s].output(states[s].data(), x);
      filters[s].advance(states[s].data(), x, y);
      x = y;
    }
    sink += x;
  }
  benchmark::DoNotOptimize(sink);
  return CpuSeconds() - begin;
}

template <int kOrder>
std::string RealBlock() {
  const Section f = RealFilter(kOrder);
  return R"({"name": "f", "block": "DiscreteTransferFcn", "num": )" + Json(f.b) + R"(, "den": )" +
         Json(f.a) + "}";
}
template <int kOrder>
double RealKernel() {
  const Section f = RealFilter(kOrder);
  return ChainSeconds<double>({LinearFilter<double>(f.b, f.a)});
}

std::string ComplexBlock() {
  const ComplexFilter f = ComplexOf16();
  return R"({"name": "f", "block": "DiscreteTransferFcn", "num": )" + Json(f.b) + R"(, "den": )" +
         Json(f.a) + "}";
}
double ComplexKernel() {
  const ComplexFilter f = ComplexOf16();
  return ChainSeconds<C>({LinearFilter<C>(f.b, f.a)});
}

std::string BiquadBlock() {
  std::string rows;
  for (int k = 0; k < 8; ++k) {
    const Section s = SectionOf(k);
    std::vector<double> row = s.b;
    row.insert(row.end(), s.a.begin(), s.a.end());
    rows += (k ? ", " : "") + Json(row);
  }
  return R"({"name": "f", "block": "Biquad", "sos": [)" + rows + "]}";
}
double BiquadKernel() {
  std::vector<LinearFilter<double>> sections;
  for (int k = 0; k < 8; ++k) {
    const Section s = SectionOf(k);
    sections.emplace_back(s.b, s.a);
  }
  return ChainSeconds(sections);
}

const FilterCase kCases[] = {
    {"transfer_fcn_order_2", &RealBlock<2>, &RealKernel<2>},
    {"transfer_fcn_order_16", &RealBlock<16>, &RealKernel<16>},
    {"transfer_fcn_order_16_complex", &ComplexBlock, &ComplexKernel},
    {"biquad_8_sections", &BiquadBlock, &BiquadKernel},
};

void BM_FilterModel(benchmark::State& state) {
  const FilterCase& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  sfsim::SimOptions options;
  options.hooks = bench::RuntimeHooks();
  std::unique_ptr<sfsim::Simulation> sim;
  try {
    sim = std::make_unique<sfsim::Simulation>(sfsim::loadModelText(ModelText(c.block()), "bench"),
                                              options);
    sim->compile();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  std::size_t atStart = 0, atEnd = 0;
  double firstStep = 0.0, lastStep = 0.0;
  const auto mark = [&](double fraction) {
    if (fraction == 0.0) {
      atStart = bench::allocations;
      firstStep = CpuSeconds();
    }
    if (fraction == 1.0) {
      lastStep = CpuSeconds();
      atEnd = bench::allocations;
    }
  };
  double model = std::numeric_limits<double>::infinity();
  double kernel = std::numeric_limits<double>::infinity();
  std::size_t stepAllocations = 0;
  for (auto _ : state) {
    sfsim::mx::BeginRun();
    sim->run(mark);
    sfsim::mx::EndRun();
    model = std::min(model, lastStep - firstStep);
    stepAllocations += atEnd - atStart;
    // Beside each run, so that both see the same load on the machine.
    kernel = std::min(kernel, c.kernelSeconds());
  }
  state.counters["model_ns_per_step"] = model * 1e9 / kSteps;
  state.counters["kernel_ns_per_step"] = kernel * 1e9 / kSteps;
  state.counters["ratio"] = model / kernel;
  state.counters["step_allocations"] = static_cast<double>(stepAllocations);
  if (stepAllocations != 0) state.SkipWithError("the steps allocated");
}
BENCHMARK(BM_FilterModel)
    ->DenseRange(0, static_cast<int>(std::size(kCases)) - 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
