// The routing blocks end to end: model files of tests/models/routing run by the real
// sfsim, the logged signals read back from the MAT-file and compared with values worked
// out by hand from the models; errors checked by exit status and message.
#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"
#include "tests/support/matread.h"

namespace {

using sfsim::testing::MatFile;
using sfsim::testing::MatValue;
using sfsim::testing::ModelPath;
using sfsim::testing::ReadMatFile;
using sfsim::testing::RunSfsim;
using sfsim::testing::SfsimResult;
using sfsim::testing::TempDir;

using cd = std::complex<double>;
using Rows = std::vector<std::vector<cd>>;  // one row per sample hit

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const cd kNaNNaN(kNaN, kNaN);

// Runs a model of tests/models/routing and reads the MAT-file it wrote.
MatFile Run(const std::string& model) {
  TempDir dir;
  const SfsimResult r =
      RunSfsim({"run", ModelPath("routing/" + model), "-o", dir.file("out.mat"), "--quiet"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.exitCode == 0 ? ReadMatFile(dir.file("out.mat")) : MatFile{};
}

// The values a ToWorkspace variable logged, one row per hit (real parts only when the
// signal is real).
Rows Logged(const MatFile& mat, const std::string& name) {
  const MatValue* v = mat.find(name);
  const MatValue* signals = v != nullptr ? v->field("signals") : nullptr;
  const MatValue* values = signals != nullptr ? signals->field("values") : nullptr;
  if (values == nullptr) {
    ADD_FAILURE() << "no logged variable " << name;
    return {};
  }
  Rows rows(values->rows, std::vector<cd>(values->cols));
  for (std::size_t i = 0; i < values->rows; ++i) {
    for (std::size_t j = 0; j < values->cols; ++j) {
      const std::size_t k = j * values->rows + i;
      rows[i][j] = cd(values->re[k], values->complex ? values->im[k] : 0.0);
    }
  }
  return rows;
}

bool Same(double a, double b) {
  return (a != a && b != b) || a == b;
}

::testing::AssertionResult SameRows(const Rows& got, const Rows& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " hits, want " << want.size();
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i].size() != want[i].size())
      return ::testing::AssertionFailure() << "hit " << i << ": width " << got[i].size();
    for (std::size_t j = 0; j < got[i].size(); ++j) {
      if (!Same(got[i][j].real(), want[i][j].real()) || !Same(got[i][j].imag(), want[i][j].imag()))
        return ::testing::AssertionFailure()
               << "hit " << i << " element " << j << " is " << got[i][j] << ", want " << want[i][j];
    }
  }
  return ::testing::AssertionSuccess();
}

struct Expected {
  const char* variable;
  Rows rows;
};

void ExpectLogged(const std::string& model, const std::vector<Expected>& expected) {
  const MatFile mat = Run(model);
  for (const Expected& e : expected)
    EXPECT_TRUE(SameRows(Logged(mat, e.variable), e.rows)) << model << ": " << e.variable;
}

TEST(RoutingEndToEnd, BoxerThenUnboxerFollowsTheNaNPolicy) {
  ExpectLogged(
      "box_roundtrip.json",
      {
          // Dropping policy, NaN fill: the valid elements first, NaN after.
          {"dropped", {{1, 3, kNaN}, {4, 5, 6}, {kNaN, kNaN, kNaN}, {7, 8, kNaN}}},
          // Keeping policy, zero fill one wider than the input.
          {"kept", {{1, kNaN, 3, 0}, {4, 5, 6, 0}, {kNaN, kNaN, kNaN, 0}, {kNaN, 7, 8, 0}}},
          // Complex: only a NaN real part drops an element.
          {"cdropped", {{cd(1, 2), 0}, {cd(2, kNaN), 0}, {cd(3, -1), cd(4, 0)}, {0, 0}}},
      });
}

TEST(RoutingEndToEnd, UnboxerThenBoxerGivesBackTheValidElementsAsAColumn) {
  // The 2 x 2 Vector [5 -6; 7 8] in column order, padded with NaN to 6, boxed again
  // without the NaN and written into 5 with zero fill.
  ExpectLogged("unbox_rebox.json", {{"y", {{5, 7, -6, 8, 0}, {5, 7, -6, 8, 0}}}});
}

TEST(RoutingEndToEnd, SlotmergeThenSlotsplitReturnsEveryInputUnchanged) {
  ExpectLogged("slots_doubles.json", {
                                         {"merged", {{1, 10, kInf}, {-2, 20, 0}, {3.5, kNaN, -7}}},
                                         {"a_out", {{1}, {-2}, {3.5}}},
                                         {"b_out", {{10}, {20}, {kNaN}}},
                                         {"c_out", {{kInf}, {0}, {-7}}},
                                     });
  ExpectLogged("slots_complex.json", {
                                         {"a_out", {{cd(1, 1)}, {cd(2, -1)}, {cd(3, 0)}}},
                                         {"b_out", {{cd(2, -1)}, {cd(-4, 0.5)}, {cd(0, 9)}}},
                                     });
  // Handles of TypedConstant vectors, made visible by unboxers (NaN fill for the real
  // ones, zero fill for the complex ones).
  ExpectLogged("slots_handles.json", {
                                         {"y1", {{1, 2, kNaN}, {1, 2, kNaN}}},
                                         {"y2", {{3, 4, 5}, {3, 4, 5}}},
                                         {"y3", {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}}},
                                         {"c1_out", {{cd(1, 3), cd(2, 4)}, {cd(1, 3), cd(2, 4)}}},
                                         {"c2_out", {{cd(5, -6), 0}, {cd(5, -6), 0}}},
                                     });
}

TEST(RoutingEndToEnd, DecomposerLaysOutTheFieldsOfEachKind) {
  ExpectLogged("decomposer_fields.json",
               {
                   {"fclass", {{2}, {2}}},
                   {"type", {{-1}, {-1}}},
                   {"order", {{4}, {4}}},
                   {"w", {{0.1, 0.2}, {0.1, 0.2}}},
                   {"R", {{1, 40}, {1, 40}}},
                   {"z", {{cd(0, 1), cd(1, 0), kNaNNaN}, {cd(0, 1), cd(1, 0), kNaNNaN}}},
                   {"r", {{0.5, 0.25}, {0.5, 0.25}}},
                   {"d", {{3}, {3}}},
                   {"num", {{1, 0.2, kNaN}, {1, 0.2, kNaN}}},
                   {"den", {{1, -0.9, 0.5}, {1, -0.9, 0.5}}},
                   // An unconnected input reads the null handle.
                   {"null_z", {{kNaNNaN, kNaNNaN}, {kNaNNaN, kNaNNaN}}},
                   {"null_d", {{0}, {0}}},
               });
}

struct ErrorCase {
  const char* model;
  std::vector<std::string> set;  // --set arguments
  const char* message;
};

TEST(RoutingEndToEnd, ErrorsStopTheRunNamingTheBlock) {
  const ErrorCase cases[] = {
      {"slotmerge_int8.json", {}, "block 'merge' (slotmerge): Invalid signal type!"},
      {"slotmerge_int8.json",
       {"src.class=\"single\""},
       "block 'merge' (slotmerge): Invalid signal type!"},
      {"slotsplit_int8.json", {}, "block 'split' (slotsplit): Invalid signal type!"},
      {"slotsplit_int8.json",
       {"src.class=\"single\""},
       "block 'split' (slotsplit): Invalid signal type!"},
      {"box_roundtrip.json",
       {"drop.1=0"},
       "block 'drop' (boxer): parameter 1 (input width W) = 0: Input width must be 1 at least!"},
      {"box_roundtrip.json",
       {"zeros.1=[4, 5]"},
       "block 'zeros' (unboxer): parameter 1 (output width W) = [4, 5]: Invalid type of width "
       "parameter!"},
      {"slots_doubles.json",
       {"merge.1=1"},
       "block 'merge' (slotmerge): parameter 1 (number of inputs N) = 1: Block must have 2 inputs "
       "at least!"},
      {"slots_doubles.json",
       {"split.1=\"3\""},
       "block 'split' (slotsplit): parameter 1 (number of outputs N) = \"3\": Parameter must be a "
       "scalar!"},
      // Beyond the int32 range a width or count is the block's own refusal, not a
      // malformed port the host would have to report.
      {"box_roundtrip.json",
       {"drop.1=1e12"},
       "block 'drop' (boxer): parameter 1 (input width W) = 1e+12: Input width must be "
       "2147483647 at most!"},
      {"box_roundtrip.json",
       {"zeros.1=1e12"},
       "block 'zeros' (unboxer): parameter 1 (output width W) = 1e+12: Output width must "
       "be 2147483647 at most!"},
      {"slots_doubles.json",
       {"merge.1=1e12"},
       "block 'merge' (slotmerge): parameter 1 (number of inputs N) = 1e+12: Block must "
       "have 2147483647 inputs at most!"},
      {"slots_doubles.json",
       {"split.1=1e12"},
       "block 'split' (slotsplit): parameter 1 (number of outputs N) = 1e+12: Block must "
       "have 2147483647 outputs at most!"},
      {"decomposer_fields.json",
       {"fp.1=9"},
       "block 'fp' (decomposer): parameter 1 (composite kind) = 9: Invalid composite kind: must be "
       "1 to 6"},
  };
  for (const ErrorCase& c : cases) {
    std::vector<std::string> args = {"run", ModelPath("routing/" + std::string(c.model)),
                                     "--quiet"};
    for (const std::string& s : c.set) {
      args.push_back("--set");
      args.push_back(s);
    }
    const SfsimResult r = RunSfsim(args);
    // A refused dialog parameter or a refused port type is found while compiling: a fault of
    // the model.
    EXPECT_EQ(r.exitCode, 2) << c.model << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err;
  }
}

}  // namespace
