// Figures as a person sees them: `sfsim run --plot` and `sfsim plot` give a PNG of the
// expected size with a curve in every panel, an SVG with one path per curve, a script
// that redraws the figure, and clear errors for a missing gnuplot or variable.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/sfsim_runner.h"
#include "tools/plot_gnuplot.h"

namespace sfsim::testing {
namespace {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row
  std::uint32_t at(int x, int y) const {
    const std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
};

Image ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Image out;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    ADD_FAILURE() << path << ": " << png.message;
    return out;
  }
  png.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(png.width);
  out.height = static_cast<int>(png.height);
  out.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, out.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << png.message;
  }
  return out;
}

std::uint32_t Rgb(const char* hex) {
  return static_cast<std::uint32_t>(std::stoul(hex + 1, nullptr, 16));
}

// Pixels near `colour` (each channel within 24) in the rectangle.
int CountNear(const Image& im, std::uint32_t colour, int x0, int x1, int y0, int y1) {
  auto channel = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xff); };
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint32_t p = im.at(x, y);
      bool near = true;
      for (int shift : {0, 8, 16})
        near = near && std::abs(channel(p, shift) - channel(colour, shift)) <= 24;
      count += near;
    }
  }
  return count;
}

// Each of `panels` horizontal bands holds several colours and, left of the legend, the
// colours of its first `curves` curves: the panels are drawn, and drawn with their curves.
void ExpectCurvesInEveryPanel(const Image& im, int panels, int curves = 2) {
  for (int i = 0; i < panels; ++i) {
    const int y0 = im.height * i / panels;
    const int y1 = im.height * (i + 1) / panels;
    std::set<std::uint32_t> colours;
    for (int y = y0; y < y1; ++y) {
      for (int x = 0; x < im.width; ++x) colours.insert(im.at(x, y));
    }
    EXPECT_GT(colours.size(), 2u) << "panel " << i + 1 << " is blank";
    for (int c = 0; c < curves; ++c) {
      EXPECT_GT(
          CountNear(im, Rgb(plot::kCurveColours[c]), im.width / 10, im.width * 7 / 10, y0, y1), 20)
          << "panel " << i + 1 << " lacks curve " << c + 1;
    }
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A curve of a gnuplot SVG: the group gnuplot makes for it, with its legend text and
// the paths inside it.
struct SvgCurve {
  std::string label;
  int paths = 0;
  bool operator==(const SvgCurve&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SvgCurve& c) {
  return out << '{' << c.label << ", " << c.paths << " paths}";
}

void Visit(xmlNodePtr node, SvgCurve* curve, std::vector<SvgCurve>& out) {
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    SvgCurve* inner = curve;
    if (xmlStrcmp(c->name, BAD_CAST "g") == 0) {
      xmlChar* id = xmlGetProp(c, BAD_CAST "id");
      if (id && std::string(reinterpret_cast<char*>(id)).rfind("gnuplot_plot_", 0) == 0) {
        out.emplace_back();
        inner = &out.back();
      }
      xmlFree(id);
    } else if (curve && xmlStrcmp(c->name, BAD_CAST "path") == 0) {
      ++curve->paths;
    } else if (curve && xmlStrcmp(c->name, BAD_CAST "text") == 0 && curve->label.empty()) {
      xmlChar* text = xmlNodeGetContent(c);
      curve->label = reinterpret_cast<char*>(text);
      xmlFree(text);
    }
    // Pointers into `out` stay valid: a curve's group holds no other curve.
    Visit(c, inner, out);
  }
}

std::vector<SvgCurve> SvgCurves(const std::string& path) {
  std::vector<SvgCurve> out;
  out.reserve(64);
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING);
  if (doc == nullptr) {
    ADD_FAILURE() << path << " does not parse as XML";
    return out;
  }
  Visit(xmlDocGetRootElement(doc), nullptr, out);
  xmlFreeDoc(doc);
  return out;
}

class PlotFigure : public ::testing::Test {
 protected:
  // The typical run: u and y, both complex, each a panel of two curves.
  std::string Result() {
    const std::string mat = dir_.file("out.mat");
    const SfsimResult r = RunSfsim({"run", ExamplePath("typical_run.json"), "-o", mat, "--quiet"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return mat;
  }
  TempDir dir_;
};

TEST_F(PlotFigure, RunPlotDrawsEveryLoggedSignalAsPng) {
  const std::string png = dir_.file("typical.png");
  const SfsimResult r =
      RunSfsim({"run", ExamplePath("typical_run.json"), "--quiet", "--plot", png});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Image im = ReadPng(png);
  EXPECT_EQ(im.width, plot::FigureSize{}.width);
  EXPECT_EQ(im.height, 2 * plot::FigureSize{}.panelHeight);
  ExpectCurvesInEveryPanel(im, 2);
}

TEST_F(PlotFigure, PlotOfChosenVariablesHasTheAskedSize) {
  const std::string png = dir_.file("y.png");
  const SfsimResult r = RunSfsim({"plot", Result(), "y", "-o", png, "--size", "640,300"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Image im = ReadPng(png);
  EXPECT_EQ(im.width, 640);
  EXPECT_EQ(im.height, 300);
  ExpectCurvesInEveryPanel(im, 1);
}

TEST_F(PlotFigure, SvgHoldsOnePathPerCurve) {
  const std::string svg = dir_.file("out.svg");
  const SfsimResult r = RunSfsim({"plot", Result(), "-o", svg});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SvgCurves(svg),
            (std::vector<SvgCurve>{{"Re u", 1}, {"Im u", 1}, {"Re y", 1}, {"Im y", 1}}));
  const SfsimResult abs = RunSfsim({"plot", Result(), "-o", svg, "--abs"});
  ASSERT_EQ(abs.exitCode, 0) << abs.err;
  EXPECT_EQ(SvgCurves(svg), (std::vector<SvgCurve>{{"|u|", 1}, {"|y|", 1}}));
}

TEST_F(PlotFigure, KeptScriptRedrawsTheFigure) {
  const std::string png = dir_.file("fig.png");
  const std::string script = dir_.file("fig.gp");
  const SfsimResult r = RunSfsim({"plot", Result(), "-o", png, "--script", script});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Image first = ReadPng(png);
  std::remove(png.c_str());
  plot::RunGnuplot(ReadText(script));
  const Image again = ReadPng(png);
  EXPECT_EQ(again.width, first.width);
  EXPECT_EQ(again.height, first.height);
  EXPECT_EQ(again.rgb, first.rgb);
}

TEST_F(PlotFigure, PdfIsWritten) {
  const std::string pdf = dir_.file("fig.pdf");
  const SfsimResult r = RunSfsim({"plot", Result(), "-o", pdf});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadText(pdf).substr(0, 5), "%PDF-");
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // after "plot OUT.mat"
  int exitCode;
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class PlotRefuses : public PlotFigure, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PlotRefuses, WithAClearMessage) {
  std::vector<std::string> args{"plot", Result()};
  for (const std::string& a : GetParam().args)
    args.push_back(a.find("DIR/") == 0 ? dir_.file(a.substr(4)) : a);
  const SfsimResult r = RunSfsim(args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlotRefuses,
    ::testing::Values(
        RefusalCase{"unknown_variable",
                    {"q", "-o", "DIR/f.png"},
                    2,
                    "no variable 'q' (the file holds: u, y)"},
        RefusalCase{"unknown_format", {"-o", "DIR/f.gif"}, 2, "a .png, .svg or .pdf file"},
        RefusalCase{"missing_directory", {"-o", "DIR/none/f.png"}, 2, "no directory"},
        RefusalCase{"abs_and_db", {"-o", "DIR/f.png", "--abs", "--db"}, 2, "excludes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlotFigure, ListsWhatItCannotDraw) {
  // transfer_function.json logs its ResParam once: a single record, nothing over time.
  const std::string mat = dir_.file("tf.mat");
  ASSERT_EQ(RunSfsim({"run", ExamplePath("transfer_function.json"), "-o", mat, "-q"}).exitCode, 0);
  const SfsimResult r = RunSfsim({"plot", mat, "-o", dir_.file("tf.png")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("not plottable: P (a single record)"), std::string::npos) << r.err;
  const SfsimResult only = RunSfsim({"plot", mat, "P", "-o", dir_.file("p.png")});
  EXPECT_EQ(only.exitCode, 2);
  EXPECT_NE(only.err.find("nothing to plot"), std::string::npos) << only.err;
}

// PATH without gnuplot, for the life of the object.
class PathWithoutGnuplot {
 public:
  explicit PathWithoutGnuplot(const std::string& emptyDir) {
    const char* old = std::getenv("PATH");
    saved_ = old ? old : "";
    setenv("PATH", emptyDir.c_str(), 1);
  }
  ~PathWithoutGnuplot() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST_F(PlotFigure, MissingGnuplotSaysHowToInstallIt) {
  const std::string mat = Result();
  const std::string script = dir_.file("kept.gp");
  SfsimResult r;
  {
    PathWithoutGnuplot path(dir_.path());
    r = RunSfsim({"plot", mat, "-o", dir_.file("f.png"), "--script", script});
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("apt-get install gnuplot-nox"), std::string::npos) << r.err;
  EXPECT_NE(ReadText(script).find("set multiplot"), std::string::npos) << "the script is kept";
}

// `sfsim response` of the transfer-function example: the bank polecast made (the logged
// ResParam) and the TypedConstant it was made from respond alike.
class ResponseCommand : public PlotFigure {
 protected:
  std::string Logged() {
    const std::string mat = dir_.file("tf.mat");
    const SfsimResult r = RunSfsim({"run", ExamplePath("transfer_function.json"), "-o", mat, "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return mat;
  }
  // Rows of frequency, dB, degrees.
  std::vector<std::vector<double>> Csv(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "frequency,magnitude_db,phase_deg");
    while (std::getline(in, line)) {
      std::vector<double> row;
      std::istringstream cells(line);
      std::string cell;
      while (std::getline(cells, cell, ',')) row.push_back(std::stod(cell));
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(ResponseCommand, BankAndTransferFunctionAgree) {
  const std::string csv = dir_.file("bank.csv");
  const SfsimResult bank =
      RunSfsim({"response", Logged() + ":P", "--points", "101", "--range", "-0.5,0.5", "-o", csv});
  ASSERT_EQ(bank.exitCode, 0) << bank.err;
  const SfsimResult tf = RunSfsim({"response", ExamplePath("transfer_function.json") + ":filter",
                                   "--points", "101", "--range", "-0.5,0.5"});
  ASSERT_EQ(tf.exitCode, 0) << tf.err;
  const auto a = Csv(ReadText(csv));
  const auto b = Csv(tf.out);
  ASSERT_EQ(a.size(), 101u);
  ASSERT_EQ(b.size(), 101u);
  double spread = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(a[k].size(), 3u);
    EXPECT_NEAR(a[k][0], -0.5 + 0.01 * k, 1e-12);
    EXPECT_NEAR(a[k][1], b[k][1], 1e-9) << "dB at " << a[k][0];
    EXPECT_NEAR(a[k][2], b[k][2], 1e-7) << "degrees at " << a[k][0];
    spread = std::max(spread, std::abs(a[k][1] - a[0][1]));
  }
  EXPECT_GT(spread, 1.0) << "the response is not flat";
}

TEST_F(ResponseCommand, DrawsMagnitudeAndPhase) {
  const std::string png = dir_.file("response.png");
  const SfsimResult r = RunSfsim({"response", Logged() + ":P", "-o", png});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Image im = ReadPng(png);
  EXPECT_EQ(im.width, plot::FigureSize{}.width);
  EXPECT_EQ(im.height, 2 * plot::FigureSize{}.panelHeight);
  ExpectCurvesInEveryPanel(im, 2, 1);
}

struct SourceCase {
  const char* name;
  std::string source;  // LOGGED stands for the result file of the example
  const char* message;
};

void PrintTo(const SourceCase& c, std::ostream* out) {
  *out << c.name;
}

class ResponseRefuses : public ResponseCommand, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ResponseRefuses, ASourceThatIsNoFilter) {
  std::string source = GetParam().source;
  if (source.rfind("LOGGED", 0) == 0) source = Logged() + source.substr(6);
  if (source.rfind("EXAMPLE", 0) == 0)
    source = ExamplePath("transfer_function.json") + source.substr(7);
  const SfsimResult r = RunSfsim({"response", source});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseRefuses,
    ::testing::Values(
        SourceCase{"no_colon", "result.mat", "give RESULT.mat:VAR or MODEL.json:BLOCK"},
        SourceCase{"unknown_variable", "LOGGED:Q", "no variable 'Q'"},
        SourceCase{"not_a_filter", "LOGGED:u", "neither a ResParam"},
        SourceCase{"not_a_typed_constant", "EXAMPLE:design", "is not a TypedConstant"},
        SourceCase{"typed_constant_of_another_type", "EXAMPLE:frequencies", "neither a ResParam"},
        SourceCase{"unknown_block", "EXAMPLE:nothing", "no block 'nothing'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sfsim::testing
