// What a plot shows: the logged variables of a workspace turned into panels of curves
// over time.
//
// Understood forms of a variable:
//  - Simulink's "Structure With Time" (ToWorkspace): `time` against `signals.values`,
//    one curve per column;
//  - varsink logs: format 1 (a struct of `Time` and a cell `Value`), format 2 (a struct
//    array of `Time` and `Value`) and format 3 (a cell of samples, drawn over the record
//    number). Records of numbers of one size make one panel; records of typed values
//    (structs) make one panel per numeric field of one size in every record;
//  - a numeric matrix: one curve per column over the row number.
// Anything else is listed as not plottable, with the reason.
#pragma once

#include <string>
#include <vector>

#include "tools/plot_value.h"

namespace sfsim::plot {

enum class ComplexView {
  kReIm,  // real and imaginary parts as two curves
  kAbs,   // magnitude
  kDb,    // 20 log10 of the magnitude
};

struct Curve {
  std::string label;
  std::vector<double> y;  // one per x; NaN leaves a gap
};

struct Panel {
  std::string title;
  std::string xlabel;  // "time (s)", or the record or row number when there is no time
  std::string ylabel;
  std::vector<double> x;
  std::vector<Curve> curves;
};

struct NotPlottable {
  std::string name;
  std::string reason;
};

struct PlotContent {
  std::vector<Panel> panels;
  std::vector<NotPlottable> skipped;
};

PlotContent PanelsOf(const std::vector<NamedValue>& variables, ComplexView view);

}  // namespace sfsim::plot
