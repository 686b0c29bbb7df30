// The built-in blocks driven callback by callback, with their dialog parameters made
// by the model loader from a one-block model: what end-to-end runs do not reach
// (typed values' contents, pulse extremes, a log longer than its first reservation).
#include <gtest/gtest.h>
#include <matio.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/builtins/builtins.h"
#include "engine/builtins/keys.h"
#include "engine/model/model_file.h"
#include "engine/mx/runtime.h"
#include "engine/sim/harness.h"
#include "typedsignal/composite.h"
#include "typedsignal/matrix.h"

namespace sfsim {
namespace {

// A harness around the one built-in of `blockJson`, its parameters from the loader.
std::unique_ptr<BlockHarness> Builtin(const std::string& blockJson) {
  ModelDesc model =
      loadModelText("{\"simulation\": {\"stop\": 1}, \"blocks\": [" + blockJson + "]}", "b.json");
  BlockDesc& block = model.blocks.at(0);
  std::vector<mxArray*> params = std::exchange(block.params, {});
  return std::make_unique<BlockHarness>(block.bind, block.name, std::move(params),
                                        HostHooks{nullptr, mx::AfterCallback});
}

class BuiltinRun : public testing::Test {
 protected:
  void SetUp() override { mx::BeginRun(); }
  void TearDown() override {
    mx::EndRun();
    mx::ClearWorkspace();
  }
};

TEST_F(BuiltinRun, TypedConstantBuildsTheCompositeFromItsFields) {
  auto h = Builtin(R"({"name": "t", "block": "TypedConstant", "type": "TesseraParam",
                       "fields": {"m": [1, 2, 3]}})");
  ASSERT_TRUE(h->initializeSizes()) << h->errorStatus();
  EXPECT_EQ(h->typeName(ssGetOutputPortDataType(h->S(), 0)), "TesseraParam");
  ASSERT_TRUE(h->initializeSampleTimes() && h->start() && h->outputs()) << h->errorStatus();
  const auto* value = static_cast<const CompositeValue*>(h->outputHandle(0, 0));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->typeCode, TypeCode::TesseraParam);
  // "m" is N x 1: the row is taken as that column.
  const RealMatrix* m = value->realItem(TesseraParamField::m);
  ASSERT_EQ(m->rows, 3);
  ASSERT_EQ(m->cols, 1);
  EXPECT_EQ(m->at(2, 0), 3.0);
  // "M" left out: as a fresh value has it.
  EXPECT_EQ(value->realItem(TesseraParamField::M)->numel, 0);
  // The handle stays the same from step to step.
  ASSERT_TRUE(h->outputs());
  EXPECT_EQ(h->outputHandle(0, 0), value);
}

TEST_F(BuiltinRun, TypedConstantFixedSizeFieldsLeftOutAreZero) {
  auto h = Builtin(R"({"name": "t", "block": "TypedConstant", "type": "FilterParam",
                       "fields": {"order": 4, "w": [0.1, 0.3]}})");
  ASSERT_TRUE(h->initializeSizes() && h->initializeSampleTimes() && h->start() && h->outputs())
      << h->errorStatus();
  const auto* value = static_cast<const CompositeValue*>(h->outputHandle(0, 0));
  EXPECT_EQ(value->realItem(FilterParamField::order)->at(0, 0), 4.0);
  EXPECT_EQ(value->realItem(FilterParamField::w)->at(0, 1), 0.3);
  const RealMatrix* ripple = value->realItem(FilterParamField::R);
  ASSERT_EQ(ripple->numel, 2);
  EXPECT_EQ(ripple->at(0, 0), 0.0);
  EXPECT_EQ(ripple->at(0, 1), 0.0);
}

TEST_F(BuiltinRun, TypedConstantComplexTypeTakesARealMatrix) {
  auto h = Builtin(R"({"name": "t", "block": "TypedConstant", "type": "CpxMatrix",
                       "value": [[1, 2], [3, 4]]})");
  ASSERT_TRUE(h->initializeSizes() && h->initializeSampleTimes() && h->start() && h->outputs())
      << h->errorStatus();
  const auto* m = static_cast<const ComplexMatrix*>(h->outputHandle(0, 0));
  ASSERT_EQ(m->rows, 2);
  ASSERT_EQ(m->cols, 2);
  EXPECT_EQ(m->at(1, 0).re, 3.0);
  EXPECT_EQ(m->at(0, 1).re, 2.0);
  EXPECT_EQ(m->at(1, 1).im, 0.0);
}

struct PulseCase {
  const char* name;
  const char* json;
  std::vector<double> times;
  std::vector<double> expected;
};

void PrintTo(const PulseCase& c, std::ostream* os) {
  *os << c.name;
}

class PulseShape : public BuiltinRun, public testing::WithParamInterface<PulseCase> {};

TEST_P(PulseShape, OutputAtEachTime) {
  auto h = Builtin(GetParam().json);
  ASSERT_TRUE(h->initializeSizes() && h->initializeSampleTimes() && h->start()) << h->errorStatus();
  for (std::size_t i = 0; i < GetParam().times.size(); ++i) {
    h->setTime(GetParam().times[i]);
    ASSERT_TRUE(h->outputs());
    EXPECT_EQ(h->outputDouble(0, 0), GetParam().expected[i]) << "t = " << GetParam().times[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Extremes, PulseShape,
    testing::Values(
        // Width equal to the period: always high once started.
        PulseCase{"width_equals_period",
                  R"({"name": "p", "block": "Pulse", "period": 0.3, "width": 0.3, "delay": 0.1})",
                  {0.0, 0.1, 0.3, 0.4, 3 * 0.1 + 0.3, 100.0},
                  {0, 1, 1, 1, 1, 1}},
        // Width 0: never high.
        PulseCase{"width_zero",
                  R"({"name": "p", "block": "Pulse", "period": 1, "width": 0})",
                  {0.0, 0.5, 1.0, 2.0},
                  {0, 0, 0, 0}},
        // Edges reached by k * step with rounding error: 0.1 * 3 and 0.1 * 7.
        PulseCase{"edges_at_rounded_times",
                  R"({"name": "p", "block": "Pulse", "period": 0.4, "width": 0.2,
                      "delay": 0.1, "amplitude": -2})",
                  {0.1 * 1, 0.1 * 2, 0.1 * 3, 0.1 * 5, 0.1 * 7, 0.1 * 9},
                  {-2, -2, 0, -2, 0, -2}}));

TEST_F(BuiltinRun, ToWorkspaceLogsPastItsFirstReservation) {
  auto h = Builtin(R"({"name": "log", "block": "ToWorkspace", "variable": "v"})");
  ASSERT_TRUE(h->initializeSizes()) << h->errorStatus();
  h->setInputWidth(0, 2);
  h->setTimeSpan(0, 1);
  ASSERT_TRUE(h->initializeSampleTimes() && h->start()) << h->errorStatus();
  constexpr int kSteps = 5000;
  for (int k = 0; k < kSteps; ++k) {
    h->setTime(k * 0.5);
    h->setInput(0, 0, k);
    h->setInput(0, 1, -k);
    ASSERT_TRUE(h->outputs());
  }
  ASSERT_TRUE(h->terminate()) << h->errorStatus();
  const auto vars = mx::Variables();
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].name, "v");
  const mxArray* time = mxGetField(vars[0].value, 0, "time");
  const mxArray* values = mxGetField(mxGetField(vars[0].value, 0, "signals"), 0, "values");
  ASSERT_EQ(mxGetM(time), static_cast<std::size_t>(kSteps));
  ASSERT_EQ(mxGetM(values), static_cast<std::size_t>(kSteps));
  ASSERT_EQ(mxGetN(values), 2u);
  EXPECT_EQ(mxGetPr(time)[kSteps - 1], (kSteps - 1) * 0.5);
  EXPECT_EQ(mxGetPr(values)[kSteps - 1], kSteps - 1.0);         // column 0, last row
  EXPECT_EQ(mxGetPr(values)[2 * kSteps - 1], -(kSteps - 1.0));  // column 1, last row
  EXPECT_EQ(mxGetPr(values)[1234], 1234.0);
}

// A dialog value tuned between steps takes effect at the next step, also when it is no
// double array: the host hands it over through mdlProcessParameters. Out of a run, so
// that the arrays made here are no temporaries of a callback.
TEST(BuiltinTuning, StepTakesATunedValueAtTheNextStep) {
  auto h = Builtin(R"({"name": "s", "block": "Step", "time": 1, "before": 2, "after": 5})");
  ASSERT_TRUE(h->initializeSizes() && h->initializeSampleTimes() && h->start()) << h->errorStatus();
  enum class Change { kNone, kTune, kTuneInt32 };
  struct Tuning {
    Change change;
    int key;
    double value;
    double t;
    double expected;
  };
  const Tuning steps[] = {
      {Change::kNone, 0, 0, 0.0, 2},
      {Change::kTune, builtins::kStepBefore, 3, 0.5, 3},
      {Change::kTune, builtins::kStepAfter, 7, 1.0, 7},
      {Change::kTune, builtins::kStepTime, 4, 1.5, 3},
      {Change::kTune, builtins::kStepTime, 1.5, 1.5, 7},
      {Change::kTuneInt32, builtins::kStepAfter, -9, 2.0, -9},
      {Change::kTune, builtins::kStepAfter, 6, 2.5, 6},
  };
  for (const Tuning& step : steps) {
    if (step.change == Change::kTune) {
      ASSERT_TRUE(h->tuneParameter(step.key, mxCreateDoubleScalar(step.value))) << h->errorStatus();
    } else if (step.change == Change::kTuneInt32) {
      mxArray* a = mxCreateNumericMatrix(1, 1, mxINT32_CLASS, mxREAL);
      static_cast<std::int32_t*>(mxGetData(a))[0] = static_cast<std::int32_t>(step.value);
      ASSERT_TRUE(h->tuneParameter(step.key, a)) << h->errorStatus();
    }
    h->setTime(step.t);
    ASSERT_TRUE(h->outputs()) << h->errorStatus();
    EXPECT_EQ(h->outputDouble(0, 0), step.expected) << "t = " << step.t;
  }
  EXPECT_TRUE(h->terminate()) << h->errorStatus();
}

TEST_F(BuiltinRun, SampleBasedSineWaveCountsHitsWithoutDrift) {
  // Period 7, offset 3: hit k gives sin(2 pi ((k + 3) mod 7) / 7), however many hits
  // came before. An accumulated phase would be off by ulps after a few thousand hits.
  auto h = Builtin(R"({"name": "s", "block": "SineWave", "sine_type": "sample",
                       "samples_per_period": 7, "offset_samples": 3})");
  ASSERT_TRUE(h->initializeSizes() && h->initializeSampleTimes() && h->start()) << h->errorStatus();
  constexpr long kHits = 1000003;
  for (long k = 0; k < kHits; ++k) {
    if (k < 7 || k + 7 >= kHits) {
      ASSERT_TRUE(h->outputs());
      const double expected = std::sin(2.0 * 3.141592653589793 * ((k + 3) % 7) / 7.0);
      ASSERT_EQ(h->outputDouble(0, 0), expected) << "hit " << k;
    }
    ASSERT_TRUE(h->update());
  }
}

TEST(BuiltinTable, EveryKeyDefaultIsAcceptedByItsBuiltin) {
  // A model of every built-in with only its required keys loads: the defaults pass the
  // built-in's own check. The file sources get small files of their kind.
  const std::string mat = ::testing::TempDir() + "builtin_table.mat";
  const std::string wav = ::testing::TempDir() + "builtin_table.wav";
  {
    mat_t* file = Mat_CreateVer(mat.c_str(), nullptr, MAT_FT_MAT5);
    ASSERT_NE(file, nullptr);
    double data[2] = {0, 1};  // [t; u]: one sample, 1 at time 0
    std::size_t dims[2] = {2, 1};
    matvar_t* v = Mat_VarCreate("u", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, data, 0);
    ASSERT_EQ(Mat_VarWrite(file, v, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(v);
    Mat_Close(file);
    SF_INFO info{};
    info.samplerate = 8;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sound, nullptr);
    sf_close(sound);
  }
  const std::string model = R"({"simulation": {"stop": 1}, "blocks": [
    {"name": "a", "block": "Constant"}, {"name": "b", "block": "Step"},
    {"name": "c", "block": "Pulse"}, {"name": "d", "block": "Sequence", "values": [1]},
    {"name": "e", "block": "ToWorkspace"},
    {"name": "f", "block": "TypedConstant", "type": "Vector"},
    {"name": "g", "block": "Gain"}, {"name": "h", "block": "Sum"},
    {"name": "i", "block": "Product"}, {"name": "j", "block": "UnitDelay"},
    {"name": "k", "block": "SineWave"}, {"name": "l", "block": "ComplexToRealImag"},
    {"name": "m", "block": "RealImagToComplex"},
    {"name": "n", "block": "ComplexToMagnitudeAngle"},
    {"name": "o", "block": "FromFile", "file": ")" +
                            mat + R"(", "variable": "u"},
    {"name": "o2", "block": "FromWorkspace"},
    {"name": "p", "block": "FromAudio", "file": ")" +
                            wav + R"("},
    {"name": "q", "block": "ToAudio", "file": "unused.wav", "rate": 8},
    {"name": "r", "block": "DiscreteFilter"}, {"name": "s", "block": "DiscreteTransferFcn"},
    {"name": "t", "block": "DiscreteFIR"}, {"name": "u", "block": "Biquad"},
    {"name": "v", "block": "Ground"}, {"name": "w", "block": "Terminator"},
    {"name": "x", "block": "Mux"}, {"name": "y", "block": "Demux"},
    {"name": "z", "block": "Saturation"}, {"name": "za", "block": "Switch"}]})";
  ModelDesc desc = loadModelText(model, "all.json");
  ASSERT_EQ(desc.blocks.size(), builtins::AllBuiltins().size());
  for (std::size_t i = 0; i < desc.blocks.size(); ++i) {
    EXPECT_EQ(desc.blocks[i].builtin, builtins::AllBuiltins()[i].name);
    EXPECT_EQ(desc.blocks[i].params.size(), builtins::AllBuiltins()[i].keys.size());
  }
}

}  // namespace
}  // namespace sfsim
