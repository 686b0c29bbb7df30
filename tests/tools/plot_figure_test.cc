// Figures as a person sees them: `sfsim run --plot` and `sfsim plot` give a PNG of the
// expected size with a curve in every panel, an SVG with one path per curve, a script
// that redraws the figure, and clear errors for a missing gnuplot or variable.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <matio.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/sfsim_runner.h"
#include "tests/tools/hostile_names.h"
#include "tools/plot_gnuplot.h"

namespace sfsim::testing {
namespace {

// Pixels are three bytes each with no padding between rows. at() packs one as 0xRRGGBB and does
// not check its range, so callers must stay inside width and height. At width 640, pixel (2, 1)
// starts at byte 3 * (640 + 2) = 1926.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row
  std::uint32_t at(int x, int y) const {
    const std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
};

// A file that cannot be opened as PNG records a failure and returns an image of size 0 x 0, so the
// size checks of the caller fail as well.
Image ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Image out;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    ADD_FAILURE() << path << ": " << png.message;
    return out;
  }
  // The format must be set between the two libpng calls: it decides the size of the buffer
  // computed below and makes libpng convert whatever the file holds to 8-bit RGB.
  png.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(png.width);
  out.height = static_cast<int>(png.height);
  out.rgb.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 asks for tightly packed rows, the layout Image::at relies on.
  if (!png_image_finish_read(&png, nullptr, out.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << png.message;
  }
  return out;
}

std::uint32_t Rgb(const char* hex) {
  // Skips the leading '#': "#ff8000" becomes 0xff8000, the same packing as Image::at.
  return static_cast<std::uint32_t>(std::stoul(hex + 1, nullptr, 16));
}

// Pixels near `colour` (each channel within 24) in the rectangle.
int CountNear(const Image& im, std::uint32_t colour, int x0, int x1, int y0, int y1) {
  // The upper bounds x1 and y1 are excluded. The tolerance admits pixels that smoothing has
  // shifted a little: for a channel of 100, the values 76 to 124 count, and all three channels
  // must fit.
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
    // Multiplying before dividing makes neighbouring bands meet without a gap. A height of 301 in
    // two panels gives rows 0 to 149 and 150 to 300.
    const int y0 = im.height * i / panels;
    const int y1 = im.height * (i + 1) / panels;
    std::set<std::uint32_t> colours;
    for (int y = y0; y < y1; ++y) {
      for (int x = 0; x < im.width; ++x) colours.insert(im.at(x, y));
    }
    EXPECT_GT(colours.size(), 2u) << "panel " << i + 1 << " is blank";
    for (int c = 0; c < curves; ++c) {
      // The search covers the width from 10% to 70%, which leaves out the legend, whose samples
      // have the same colours and would count for a missing curve. `curves` must not exceed the
      // entries of kCurveColours.
      EXPECT_GT(
          CountNear(im, Rgb(plot::kCurveColours[c]), im.width / 10, im.width * 7 / 10, y0, y1), 20)
          << "panel " << i + 1 << " lacks curve " << c + 1;
    }
  }
}

// A file that cannot be opened gives an empty string, so the search or comparison that follows
// fails.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A curve of a gnuplot SVG: the group gnuplot makes for it, with its legend text and
// the paths inside it.
struct SvgCurve {
  // Stays empty when the curve's group holds no text, as for a lone curve without a legend.
  std::string label;
  int paths = 0;
  bool operator==(const SvgCurve&) const = default;
};

// Lets gtest print the curves when two lists differ.
std::ostream& operator<<(std::ostream& out, const SvgCurve& c) {
  return out << '{' << c.label << ", " << c.paths << " paths}";
}

// `curve` is the curve whose group encloses `node`, or null outside of one, where paths and texts
// such as axes and titles are ignored. A group with a gnuplot_plot_ id starts a new curve for its
// own subtree; its siblings keep the old pointer.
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
      // xmlGetProp returns a copy the caller owns, or null when the attribute is absent, hence the
      // test above before it is made a string.
      xmlFree(id);
    } else if (curve && xmlStrcmp(c->name, BAD_CAST "path") == 0) {
      // Every path in the group counts, so a curve drawn in two pieces shows up as 2 paths and
      // fails a comparison with 1.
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
  // Reserving keeps `out` from moving its elements for the first 64 curves, while Visit holds
  // pointers to them.
  out.reserve(64);
  // NONET keeps libxml2 from going to the network for anything the document refers to, such as a
  // DTD.
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING);
  if (doc == nullptr) {
    ADD_FAILURE() << path << " does not parse as XML";
    return out;
  }
  Visit(xmlDocGetRootElement(doc), nullptr, out);
  xmlFreeDoc(doc);
  return out;
}

// Calls visit(element) for every element below `node`, depth first.
template <typename Visit>
void VisitBelow(xmlNodePtr node, Visit& visit) {
  // The element is visited before its children, so results collected by a visitor are in document
  // order. `visit` is passed by reference so that one object sees the whole walk.
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    visit(c);
    VisitBelow(c, visit);
  }
}

// Calls visit(element) for every element of an XML file.
template <typename Visit>
void VisitElements(const std::string& path, Visit visit) {
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING);
  if (doc == nullptr) {
    ADD_FAILURE() << path << " does not parse as XML";
    // The visitor is not called at all then, and the caller's list stays empty.
    return;
  }
  VisitBelow(xmlDocGetRootElement(doc), visit);
  xmlFreeDoc(doc);
}

bool Named(xmlNodePtr node, const char* name) {
  // libxml2 keeps the namespace prefix apart from the name, so a plain "text" matches the SVG
  // element.
  return xmlStrcmp(node->name, BAD_CAST name) == 0;
}

// Joins the text of all descendants, so a label split into several spans comes back whole and with
// its entities decoded. The string is a copy, made before libxml2's buffer is freed.
std::string Content(xmlNodePtr node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::string s = reinterpret_cast<char*>(text);
  xmlFree(text);
  return s;
}

// The text of every <text> element of an SVG.
std::vector<std::string> SvgTexts(const std::string& path) {
  std::vector<std::string> out;
  VisitElements(path, [&](xmlNodePtr e) {
    if (Named(e, "text")) out.push_back(Content(e));
  });
  return out;
}

class PlotFigure : public ::testing::Test {
 protected:
  // The typical run: u and y, both complex, each a panel of two curves.
  std::string Result() {
    // Each call runs the simulation again and rewrites the same out.mat. The check is an EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value; the path is
    // returned even if the run failed.
    const std::string mat = dir_.file("out.mat");
    const SfsimResult r = RunSfsim({"run", ExamplePath("typical_run.json"), "-o", mat, "--quiet"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return mat;
  }
  TempDir dir_;
};

TEST_F(PlotFigure, RunPlotDrawsEveryLoggedSignalAsPng) {
  const std::string png = dir_.file("typical.png");
  // No -o is given here: the figure is drawn from the run itself. The two panels make the height
  // twice panelHeight.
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
  // --size sets the whole figure, not a panel; with y alone the one panel takes all 300 rows.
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
  // The list is in document order, so this also fixes the order of the panels and of the curves
  // within them.
  EXPECT_EQ(SvgCurves(svg),
            (std::vector<SvgCurve>{{"Re u", 1}, {"Im u", 1}, {"Re y", 1}, {"Im y", 1}}));
  const SfsimResult abs = RunSfsim({"plot", Result(), "-o", svg, "--abs"});
  ASSERT_EQ(abs.exitCode, 0) << abs.err;
  // A lone curve has no legend: its panel's title names it.
  EXPECT_EQ(SvgCurves(svg), (std::vector<SvgCurve>{{"", 1}, {"", 1}}));
  // The figure was overwritten by the second run, so these are the texts of the --abs version.
  const std::vector<std::string> texts = SvgTexts(svg);
  for (const char* title : {"u", "y"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), title), texts.end()) << title;
}

TEST_F(PlotFigure, KeptScriptRedrawsTheFigure) {
  const std::string png = dir_.file("fig.png");
  const std::string script = dir_.file("fig.gp");
  const SfsimResult r = RunSfsim({"plot", Result(), "-o", png, "--script", script});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Image first = ReadPng(png);
  // Without the removal, a script that did nothing would pass, because the first figure would be
  // read twice.
  std::remove(png.c_str());
  plot::RunGnuplot(ReadText(script));
  const Image again = ReadPng(png);
  EXPECT_EQ(again.width, first.width);
  EXPECT_EQ(again.height, first.height);
  // Pixel for pixel: the script must carry the data, the styles and the output path by itself, as
  // RunGnuplot gets nothing but its text.
  EXPECT_EQ(again.rgb, first.rgb);
}

TEST_F(PlotFigure, PdfIsWritten) {
  const std::string pdf = dir_.file("fig.pdf");
  const SfsimResult r = RunSfsim({"plot", Result(), "-o", pdf});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Only the signature is checked; the content of the PDF is not looked at.
  EXPECT_EQ(ReadText(pdf).substr(0, 5), "%PDF-");
}

// Shared by two suites: PlotRefuses puts the arguments after `plot OUT.mat`, SpectrumRefuses after
// `spectrum OUT.mat`. `message` needs to be only a part of the error output.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // after "plot OUT.mat"
  int exitCode;
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

// PlotFigure already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class PlotRefuses : public PlotFigure, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PlotRefuses, WithAClearMessage) {
  std::vector<std::string> args{"plot", Result()};
  // The cases are built before any test has its directory, so they write DIR/ for it.
  // "DIR/none/f.png" becomes the file "none/f.png" in this test's own directory; other arguments
  // pass unchanged.
  for (const std::string& a : GetParam().args)
    args.push_back(a.find("DIR/") == 0 ? dir_.file(a.substr(4)) : a);
  const SfsimResult r = RunSfsim(args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// Every refusal here exits with 2. In missing_directory the file name is good and only its parent
// is absent, and abs_and_db uses two options that are valid one at a time.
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
  // Without named variables, one that cannot be drawn is only reported and the command succeeds.
  // When it is the only one asked for, as below, nothing is left to draw and the exit status is 2.
  const SfsimResult r = RunSfsim({"plot", mat, "-o", dir_.file("tf.png")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("not plottable: P (a single record)"), std::string::npos) << r.err;
  const SfsimResult only = RunSfsim({"plot", mat, "P", "-o", dir_.file("p.png")});
  EXPECT_EQ(only.exitCode, 2);
  EXPECT_NE(only.err.find("nothing to plot"), std::string::npos) << only.err;
}

// A MAT-file of one column per name.
void WriteColumns(const std::string& path,
                  const std::vector<std::pair<std::string, std::vector<double>>>& columns) {
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
  ASSERT_NE(mat, nullptr);
  for (const auto& [name, values] : columns) {
    std::vector<double> data = values;
    // Each vector becomes an n x 1 column. matio copies the data because the last argument of
    // Mat_VarCreate is 0, so `data` may go out of scope after each turn.
    std::size_t dims[2] = {data.size(), 1};
    matvar_t* v = Mat_VarCreate(name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, data.data(), 0);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(Mat_VarWrite(mat, v, MAT_COMPRESSION_NONE), 0) << name;
    Mat_VarFree(v);
  }
  Mat_Close(mat);
}

// Variable names that try to break out of gnuplot's strings are drawn as the titles
// they are, and nothing they ask for happens.
TEST_F(PlotFigure, HostileVariableNamesAreDrawnAsText) {
  const std::vector<HostileName> names = HostileNames(dir_.path());
  const std::string mat = dir_.file("hostile.mat");
  std::vector<std::pair<std::string, std::vector<double>>> ramps;
  // Ten samples make every variable a signal over time, so each name must appear as a title and
  // none is left out as a single record.
  for (const HostileName& n : names) ramps.push_back({n.text, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
  WriteColumns(mat, ramps);
  // The SVG is there to read the titles from; the PNG sends the same names through gnuplot's other
  // output format.
  for (const char* figure : {"f.svg", "f.png"}) {
    const SfsimResult r = RunSfsim({"plot", mat, "-o", dir_.file(figure), "--size", "900,2000"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  const std::vector<std::string> texts = SvgTexts(dir_.file("f.svg"));
  for (const HostileName& n : names) {
    // Shown gives the form in which a name is expected on the figure, which may differ from its
    // raw text.
    EXPECT_NE(std::find(texts.begin(), texts.end(), Shown(n.text)), texts.end())
        << n.what << " is not a title of the figure";
  }
  // The exact listing is the proof that nothing was executed: a file created by one of the names
  // would appear as an extra entry.
  EXPECT_EQ(dir_.files(), (std::vector<std::string>{"f.png", "f.svg", "hostile.mat"}));
}

// A name that would drive the terminal (set its title, ring its bell) is shown inert in
// the command's own messages.
TEST_F(PlotFigure, ControlCharactersOfANameAreEscapedInMessages) {
  const std::string mat = dir_.file("escape.mat");
  // The second variable has one sample on purpose. That makes it unplottable, so the command has
  // to print its name, while the ramp keeps the run itself successful.
  WriteColumns(mat, {{"ramp", {0, 1, 2, 3}}, {"\x1b]0;x\x07", {1}}});
  const SfsimResult r = RunSfsim({"plot", mat, "-o", dir_.file("f.png")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("not plottable: \\x1b]0;x\\x07"), std::string::npos) << r.err;
  // The line above finds the escaped form; this one makes sure the raw ESC and BEL bytes appear
  // nowhere else in the output.
  EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << r.err;
}

// The views: a dB panel ends 120 dB (or --floor) below its peak however far a decay
// falls; --xrange sets the axis; --overlay draws the chosen variables in one panel.
TEST_F(PlotFigure, ViewsSetTheAxesAndPanels) {
  const std::string mat = dir_.file("decay.mat");
  std::vector<double> decay, ramp;
  // The decay starts at 1, which is 0 dB, and falls by 20 dB a sample to -5000 dB at k = 250. With
  // the peak at 0 dB the lower limit equals the floor itself: -120 by default, -60 with --floor
  // 60.
  for (int k = 0; k <= 250; ++k) {
    decay.push_back(std::pow(10.0, -k));
    ramp.push_back(k);
  }
  WriteColumns(mat, {{"decay", decay}, {"ramp", ramp}});
  const std::string script = dir_.file("f.gp");
  // Every call overwrites the same script, so the text must be searched before the next call. It
  // is returned by value.
  auto scriptOf = [&](std::vector<std::string> options) {
    std::vector<std::string> args{"plot",     mat,   "decay", "-o", dir_.file("f.png"),
                                  "--script", script};
    args.insert(args.end(), options.begin(), options.end());
    const SfsimResult r = RunSfsim(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadText(script);
  };
  // The line breaks around the text make it match a whole line of the script, not a part of a
  // longer command.
  EXPECT_NE(scriptOf({"--db"}).find("\nset yrange [-120:*]\n"), std::string::npos);
  EXPECT_NE(scriptOf({"--db", "--floor", "60"}).find("\nset yrange [-60:*]\n"), std::string::npos);
  EXPECT_NE(scriptOf({"--abs"}).find("\nset autoscale y\n"), std::string::npos);
  EXPECT_NE(scriptOf({"--xrange", "2,5.5"}).find("\nset xrange [2:5.5]\n"), std::string::npos);

  const std::string svg = dir_.file("both.svg");
  const SfsimResult both = RunSfsim({"plot", Result(), "--abs", "--overlay", "-o", svg});
  ASSERT_EQ(both.exitCode, 0) << both.err;
  EXPECT_EQ(SvgCurves(svg), (std::vector<SvgCurve>{{"|u|", 1}, {"|y|", 1}}));
  // Without --abs the overlay holds the real and imaginary parts of both signals, so the one panel
  // must show the first four curve colours.
  const SfsimResult png = RunSfsim({"plot", Result(), "--overlay", "-o", dir_.file("both.png")});
  ASSERT_EQ(png.exitCode, 0) << png.err;
  const Image im = ReadPng(dir_.file("both.png"));
  EXPECT_EQ(im.height, plot::FigureSize{}.panelHeight);
  ExpectCurvesInEveryPanel(im, 1, 4);
}

// PATH without gnuplot, for the life of the object.
class PathWithoutGnuplot {
 public:
  // The old value is copied into a string before setenv, which may invalidate the pointer getenv
  // returned. The change applies to the whole process and so reaches the commands it starts. A
  // PATH that was not set at all comes back as an empty one.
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
  // The simulation runs before PATH is changed, so only the plot command meets the empty one.
  const std::string mat = Result();
  const std::string script = dir_.file("kept.gp");
  SfsimResult r;
  {
    // Lives to the end of this block, so PATH is restored before the checks, also if RunSfsim
    // throws.
    PathWithoutGnuplot path(dir_.path());
    r = RunSfsim({"plot", mat, "-o", dir_.file("f.png"), "--script", script});
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("apt-get install gnuplot-nox"), std::string::npos) << r.err;
  // The script must be written even though gnuplot could not be started, so the user can run it
  // later.
  EXPECT_NE(ReadText(script).find("set multiplot"), std::string::npos) << "the script is kept";
}

// `sfsim response` of the transfer-function example: the bank polecast made (the logged
// ResParam) and the TypedConstant it was made from respond alike.
class ResponseCommand : public PlotFigure {
 protected:
  // Like Result, but for the transfer-function example: it runs anew on each call and returns the
  // path even if the run failed.
  std::string Logged() {
    const std::string mat = dir_.file("tf.mat");
    const SfsimResult r = RunSfsim({"run", ExamplePath("transfer_function.json"), "-o", mat, "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return mat;
  }
  // Rows of frequency, dB, degrees.
  std::vector<std::vector<double>> Csv(const std::string& text) {
    // The header must match exactly, so this does not fit output made with --hz, whose first
    // column has another name. A cell that is not a number makes std::stod throw, which fails the
    // test.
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
  // The bank's table goes to a file and the transfer function's to standard output, so both ways
  // of writing CSV are covered.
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
    // 101 points over a range of 1 are 0.01 apart, with both ends included: k = 0 is -0.5, k = 50
    // is 0 and k = 100 is 0.5.
    EXPECT_NEAR(a[k][0], -0.5 + 0.01 * k, 1e-12);
    EXPECT_NEAR(a[k][1], b[k][1], 1e-9) << "dB at " << a[k][0];
    EXPECT_NEAR(a[k][2], b[k][2], 1e-7) << "degrees at " << a[k][0];
    // Two flat responses would agree without proving anything, so the magnitude must differ from
    // its first value by more than 1 dB somewhere.
    spread = std::max(spread, std::abs(a[k][1] - a[0][1]));
  }
  EXPECT_GT(spread, 1.0) << "the response is not flat";
}

// A bank with a resonator at z = 1: the closed bank's limit at f = 0 (+180 degrees for
// its negative gain), and the open bank's pole written as `sfsim run` writes it in CSV.
TEST_F(ResponseCommand, OnAPoleTheLimitOrInfAsRunWritesIt) {
  const std::string source = ModelPath("response_on_pole.json") + ":bank";
  // Two points put the rows exactly on the ends of the range, f = 0, where the pole is, and f =
  // 0.5.
  const SfsimResult closed = RunSfsim({"response", source, "--points", "2", "--range", "0,0.5"});
  ASSERT_EQ(closed.exitCode, 0) << closed.err;
  const auto rows = Csv(closed.out);
  ASSERT_EQ(rows.size(), 2u);
  // The expected gains are -2 at f = 0 and -2/3 at f = 0.5: about 6.02 dB and -3.52 dB, both at
  // 180 degrees. The sign of the phase matters, as -180 would fail.
  EXPECT_NEAR(rows[0][1], 20 * std::log10(2.0), 1e-12);
  EXPECT_NEAR(rows[0][2], 180.0, 1e-12);
  EXPECT_NEAR(rows[1][1], 20 * std::log10(2.0 / 3.0), 1e-12);
  EXPECT_NEAR(rows[1][2], 180.0, 1e-9);
  const SfsimResult open =
      RunSfsim({"response", source, "--open", "--points", "2", "--range", "0,0.5"});
  ASSERT_EQ(open.exitCode, 0) << open.err;
  // The inner find locates the end of the header and the outer one the end of the first row, so
  // the comparison covers two lines. The text is compared directly because the spelling of Inf and
  // NaN is what counts.
  EXPECT_EQ(open.out.substr(0, open.out.find('\n', open.out.find('\n') + 1)),
            "frequency,magnitude_db,phase_deg\n0,Inf,NaN");
}

TEST_F(ResponseCommand, DrawsMagnitudeAndPhase) {
  const std::string png = dir_.file("response.png");
  const SfsimResult r = RunSfsim({"response", Logged() + ":P", "-o", png});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Image im = ReadPng(png);
  EXPECT_EQ(im.width, plot::FigureSize{}.width);
  EXPECT_EQ(im.height, 2 * plot::FigureSize{}.panelHeight);
  // One panel is the magnitude and one the phase, each with a single curve.
  ExpectCurvesInEveryPanel(im, 2, 1);
}

// A TransferFn and the bank made from it, drawn together: a curve of each in both
// panels, told apart by a legend; the axis in Hz at the rate asked, logarithmic.
TEST_F(ResponseCommand, OverlaysSourcesOnAHzAxis) {
  const std::string svg = dir_.file("both.svg");
  const std::string tf = ExamplePath("transfer_function.json") + ":filter";
  const std::string bank = Logged() + ":P";
  // The range starts at 0, which has no place on a logarithmic axis; the command must still
  // succeed and draw all four curves.
  const SfsimResult r =
      RunSfsim({"response", tf, bank, "--hz", "8000", "--logf", "--range", "0,0.5", "-o", svg});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Magnitude panel first, then phase, each with the sources in the order given. The legend shows
  // the sources as typed, path included.
  EXPECT_EQ(SvgCurves(svg), (std::vector<SvgCurve>{{tf, 1}, {bank, 1}, {tf, 1}, {bank, 1}}));
  const std::vector<std::string> texts = SvgTexts(svg);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "frequency (Hz, 8000 samples/s)"), texts.end());
  // Without -o the output is CSV, which has room for one source only.
  const SfsimResult csv = RunSfsim({"response", tf, bank});
  EXPECT_EQ(csv.exitCode, 2);
  EXPECT_NE(csv.err.find("CSV takes one"), std::string::npos) << csv.err;
  // --range stays in cycles per sample with --hz: its end 0.5 becomes 0.5 * 8000 = 4000 in the
  // table. The first column is renamed to show the unit.
  const SfsimResult hz =
      RunSfsim({"response", tf, "--hz", "8000", "--points", "2", "--range", "0,0.5"});
  ASSERT_EQ(hz.exitCode, 0) << hz.err;
  EXPECT_EQ(hz.out.substr(0, hz.out.find(',')), "frequency_hz");
  EXPECT_NE(hz.out.find("\n4000,"), std::string::npos) << hz.out;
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
  // Only the first 6 characters are replaced, so "LOGGED:Q" keeps its ":Q". The simulation runs
  // only for the cases that need its result.
  if (source.rfind("LOGGED", 0) == 0) source = Logged() + source.substr(6);
  if (source.rfind("EXAMPLE", 0) == 0)
    source = ExamplePath("transfer_function.json") + source.substr(7);
  const SfsimResult r = RunSfsim({"response", source});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// The cases go from a malformed source, through names that do not exist, to things that exist but
// are no filter: a logged signal, a block of another kind and a TypedConstant of another type.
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

// The nodes and edges of a Graphviz SVG: each group's <title> (the node's ID, or the
// edge's "FROM:PORT:e->TO:PORT:w") and the texts inside it.
struct SvgGroup {
  // For an edge the id names the ports, such as b0:o0->b3:i1, whereas the title has only the
  // blocks and their sides, b0:e->b3:w. Matching a line of the model therefore needs the id.
  std::string id;
  std::string title;
  std::vector<std::string> texts;
};

std::vector<SvgGroup> GraphvizGroups(const std::string& path, const char* cls) {
  std::vector<SvgGroup> out;
  VisitElements(path, [&](xmlNodePtr e) {
    xmlChar* klass = xmlGetProp(e, BAD_CAST "class");
    // The whole class attribute must equal `cls`; elements without one are skipped.
    const bool match = klass && std::string(reinterpret_cast<char*>(klass)) == cls;
    xmlFree(klass);
    if (!match) return;
    SvgGroup g;
    xmlChar* id = xmlGetProp(e, BAD_CAST "id");
    g.id = id ? reinterpret_cast<char*>(id) : "";
    xmlFree(id);
    // The lambda has a name because VisitBelow takes its visitor by non-const reference, which
    // cannot bind to a temporary.
    auto inside = [&](xmlNodePtr d) {
      if (Named(d, "title")) g.title = Content(d);
      if (Named(d, "text")) g.texts.push_back(Content(d));
    };
    VisitBelow(e, inside);
    out.push_back(std::move(g));
  });
  return out;
}

// The block of a node: its "ORDER. NAME" text, split; order 0 when there is none.
std::pair<int, std::string> OrderAndName(const SvgGroup& node) {
  // "12. bank" gives 12 and "bank". Only the first ". " of a text is considered, so a name may
  // contain one itself: "3. a. b" gives 3 and "a. b". The test for dot == 0 is needed because
  // all_of accepts an empty range, and stoi would then throw on the empty string.
  for (const std::string& t : node.texts) {
    const std::size_t dot = t.find(". ");
    if (dot == std::string::npos || dot == 0 ||
        !std::all_of(t.begin(), t.begin() + static_cast<long>(dot), ::isdigit))
      continue;
    return {std::stoi(t.substr(0, dot)), t.substr(dot + 2)};
  }
  return {0, ""};
}

// `sfsim spectrum` of a logged complex signal: the density in dB/Hz over a Hz axis
// from the log's times (its numbers are checked against scipy by spectrum_check.py).
TEST_F(PlotFigure, SpectrumDrawsTheDensityOverHz) {
  const std::string svg = dir_.file("psd.svg");
  // The signal is complex but its density is a single curve, hence one path and no legend. The
  // axis title shows the rate taken from the log: 1 sample per second.
  const SfsimResult r = RunSfsim({"spectrum", Result(), "u", "--segment", "8", "-o", svg});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SvgCurves(svg), (std::vector<SvgCurve>{{"", 1}}));
  const std::vector<std::string> texts = SvgTexts(svg);
  for (const char* text : {"dB/Hz", "frequency (Hz, 1 samples/s)"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
}

class SpectrumRefuses : public PlotFigure, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SpectrumRefuses, WithAClearMessage) {
  std::vector<std::string> args{"spectrum", Result()};
  // The arguments are used as they stand; DIR/ is not replaced here as it is in PlotRefuses.
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const SfsimResult r = RunSfsim(args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// An overlap equal to the segment is the boundary case: each segment would start 8 - 8 = 0 samples
// after the one before and never advance.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpectrumRefuses,
    ::testing::Values(
        RefusalCase{"unknown_variable", {"q"}, 2, "no variable 'q'"},
        RefusalCase{"unknown_window", {"u", "--window", "kaiser"}, 2, "no window 'kaiser'"},
        RefusalCase{"overlap_of_a_whole_segment",
                    {"u", "--segment", "8", "--overlap", "8"},
                    2,
                    "the overlap (8) must be below the segment length (8)"},
        RefusalCase{"no_such_element", {"u", "--element", "2"}, 2, "has 1 element(s), not 2"}),
    [](const auto& info) { return std::string(info.param.name); });

class GraphDiagram : public PlotFigure {};

// Every block of the model is a node named as in the file, numbered by the execution
// order, and every line an edge between the ports the file names, labelled with its type.
TEST_F(GraphDiagram, SvgHoldsEveryBlockAndLine) {
  const std::string model = ExamplePath("typical_run.json");
  const std::string svg = dir_.file("model.svg");
  const SfsimResult r = RunSfsim({"graph", model, "-o", svg});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json file = nlohmann::json::parse(ReadText(model));
  std::vector<std::string> blocks;
  for (const auto& b : file["blocks"]) blocks.push_back(b["name"]);
  // Equal counts, together with the lookup of each name below, rule out both missing and extra
  // nodes.
  const std::vector<SvgGroup> nodes = GraphvizGroups(svg, "node");
  ASSERT_EQ(nodes.size(), blocks.size());
  std::vector<int> orders;
  for (const SvgGroup& node : nodes) {
    const auto [order, name] = OrderAndName(node);
    const auto at = std::find(blocks.begin(), blocks.end(), name);
    ASSERT_NE(at, blocks.end()) << "node " << node.title << " names no block: " << name;
    // A node's title is "b" and the position of its block in the file, counted from 0, so it does
    // not depend on the block's name.
    EXPECT_EQ(node.title, "b" + std::to_string(at - blocks.begin()));
    orders.push_back(order);
  }
  // Sorted, the numbers must be 1, 2, 3 and so on: no gap, no repeat, and no 0, which OrderAndName
  // returns for a node without a number.
  std::sort(orders.begin(), orders.end());
  for (std::size_t k = 0; k < orders.size(); ++k) EXPECT_EQ(orders[k], static_cast<int>(k + 1));

  // Turns a reference of the model file into the port of a node. If bank is the third block,
  // "bank:1" with side 'i' gives "b2:i1"; a reference without a colon means port 0. An unknown
  // name gives an index past the last block, which matches no edge.
  auto end = [&](const std::string& ref, char side) {
    const std::size_t colon = ref.find(':');
    const std::string name = ref.substr(0, colon);
    const std::string port = colon == std::string::npos ? "0" : ref.substr(colon + 1);
    const auto at = std::find(blocks.begin(), blocks.end(), name);
    return "b" + std::to_string(at - blocks.begin()) + ":" + side + port;
  };
  const std::vector<SvgGroup> edges = GraphvizGroups(svg, "edge");
  ASSERT_EQ(edges.size(), file["lines"].size());
  for (const auto& line : file["lines"]) {
    const std::string tail = end(line["from"], 'o'), head = end(line["to"], 'i');
    const auto edge = std::find_if(edges.begin(), edges.end(),
                                   [&](const SvgGroup& e) { return e.id == tail + "->" + head; });
    ASSERT_NE(edge, edges.end()) << "no edge " << tail << "->" << head;
    // dot's own title names the blocks it joined.
    EXPECT_EQ(edge->title,
              tail.substr(0, tail.find(':')) + ":e->" + head.substr(0, head.find(':')) + ":w");
    // An edge carries one label, made of the type and the width.
    ASSERT_EQ(edge->texts.size(), 1u) << edge->id;
    EXPECT_NE(edge->texts[0].find(", width "), std::string::npos) << edge->texts[0];
  }
  // One edge is checked in full, with its type, as the loop above looks only for the width part of
  // the label.
  const auto resonators = std::find_if(edges.begin(), edges.end(), [&](const SvgGroup& e) {
    return e.id == end("resonators", 'o') + "->" + end("bank:1", 'i');
  });
  ASSERT_NE(resonators, edges.end());
  EXPECT_EQ(resonators->texts.at(0), "ResParam, width 1");
}

// Block names that try to break out of DOT's strings or HTML labels are drawn as the
// names they are; a line break is refused by the model loader.
TEST_F(GraphDiagram, HostileBlockNamesAreDrawnAsText) {
  // The model has blocks but no lines, so each name matters only as the label of its node.
  nlohmann::json model = {{"simulation", {{"stop", 1}}},
                          {"blocks", nlohmann::json::array()},
                          {"lines", nlohmann::json::array()}};
  std::vector<std::string> names;
  for (const HostileName& n : HostileNames(dir_.path())) {
    // The loader rejects a line break in a name, which would make the whole model fail; that case
    // is tried separately at the end.
    if (n.text.find('\n') != std::string::npos) continue;
    names.push_back(n.text);
    model["blocks"].push_back({{"name", n.text}, {"block", "Constant"}, {"value", 1}});
  }
  const std::string file = dir_.file("hostile.json");
  std::ofstream(file) << model.dump();
  const SfsimResult r = RunSfsim({"graph", file, "-o", dir_.file("g.svg")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Writing the DOT source as well checks the path that stops before the drawing; its file is part
  // of the listing compared below.
  const SfsimResult dot = RunSfsim({"graph", file, "-o", dir_.file("g.dot")});
  ASSERT_EQ(dot.exitCode, 0) << dot.err;
  std::vector<std::string> drawn;
  for (const SvgGroup& node : GraphvizGroups(dir_.file("g.svg"), "node"))
    drawn.push_back(OrderAndName(node).second);
  // The nodes need not come in the order of the file, so both lists are sorted before they are
  // compared.
  std::sort(drawn.begin(), drawn.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(drawn, names);
  // As with the hostile variable names, an extra file would show that a name had been acted upon.
  EXPECT_EQ(dir_.files(), (std::vector<std::string>{"g.dot", "g.svg", "hostile.json"}));

  // The names that were just accepted stay in the model, so the added one is what makes the
  // difference.
  model["blocks"].push_back({{"name", "a\nb"}, {"block", "Constant"}});
  std::ofstream(file) << model.dump();
  const SfsimResult refused = RunSfsim({"graph", file, "-o", dir_.file("h.svg")});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("cannot contain control characters"), std::string::npos)
      << refused.err;
}

TEST_F(GraphDiagram, MissingDotSaysHowToInstallIt) {
  SfsimResult r;
  {
    // The class is named for gnuplot but hides every program that is looked up through PATH, dot
    // included.
    PathWithoutGnuplot path(dir_.path());
    r = RunSfsim({"graph", ExamplePath("typical_run.json"), "-o", dir_.file("m.png")});
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("apt-get install graphviz"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace sfsim::testing
