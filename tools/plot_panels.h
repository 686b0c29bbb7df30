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

#include <cmath>
#include <cstddef>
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
  // In the kReIm view a complex element is two curves, its real part and then its
  // imaginary part.
  enum class Part { kWhole, kReal, kImag } part = Part::kWhole;
  std::vector<double> x = {};  // its own x when it differs from its panel's; else empty
};

struct Panel {
  std::string title;
  std::string xlabel;  // "time (s)", or the record or row number when there is no time
  std::string ylabel;
  std::vector<double> x;
  std::vector<Curve> curves;
  double yfloor = NAN;  // the lowest y shown; NaN to scale to the curves
  double xfrom = NAN;   // the x range shown; NaN for the curves' own
  double xto = NAN;
  bool logx = false;  // a logarithmic x axis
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

// The panels' curves in one panel (sfsim plot --overlay); a curve whose panel had other
// x values keeps them as its own.
Panel Overlay(const std::vector<Panel>& panels);

// Sets each panel's yfloor to `belowPeak` under its highest finite value, when a curve
// goes lower than that (a dB panel of a decay to 1e-250 would otherwise reach -5000).
void ApplyFloor(std::vector<Panel>& panels, double belowPeak);

// The points of a panel worth drawing at `columns` columns across its x range (xfrom to
// xto when set): of each column, for every curve, the first, lowest, highest and last
// point and the ends of gaps (NaN), so that lines through the kept points cover the
// same pixels as lines through all of them, and one point on each side of the range.
// Every point, in order, when the panel has no more than 4 per column or x does not
// increase.
std::vector<std::size_t> KeptPoints(const Panel& panel, std::size_t columns);

}  // namespace sfsim::plot
