// The MAT-file reader behind `sfsim plot` and `sfsim response`: files written by matio
// read back whole, and damaged or hostile files (cut short, claiming more than they hold,
// nested without end) refused with a reason instead of a crash or a huge allocation.
#include <gtest/gtest.h>
#include <matio.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/matfile/mat5_format.h"
#include "engine/matfile/mat_check.h"
#include "tests/e2e/sfsim_runner.h"
#include "tools/plot_value.h"

namespace sfsim::testing {
namespace {

using plot::Value;

// ---- version 5 bytes, built element by element (little-endian)

std::string U32(std::uint32_t v) {
  // The bytes are copied in the machine's own order, so the little-endian layout needs a
  // little-endian host. The value 14 becomes 0e 00 00 00.
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

// The byte count is taken as given and checked against nothing. Element passes the true size,
// while some damaged cases call Tag directly to claim more data than follows.
std::string Tag(std::uint32_t type, std::uint32_t bytes) {
  return U32(type) + U32(bytes);
}

// A data element: its tag, its data and the padding to 8 bytes.
std::string Element(std::uint32_t type, const std::string& data) {
  // The tag records the size before padding, as a reader needs the true length of the data.
  std::string out = Tag(type, static_cast<std::uint32_t>(data.size())) + data;
  // The tag is itself 8 bytes, so rounding the whole element up pads the data correctly. With 3
  // bytes of data the length is 11, and (11 + 7) / 8 * 8 gives 16; a length already divisible by 8
  // is unchanged.
  out.resize((out.size() + 7) / 8 * 8, '\0');
  return out;
}

using mat5::kCellClass, mat5::kStructClass, mat5::kDoubleClass;

// An array element: flags, dimensions, name, then `rest` (data, fields or elements).
std::string Array(std::uint32_t klass, const std::vector<std::int32_t>& dims,
                  const std::string& name, const std::string& rest) {
  // The rank is written nowhere: it follows from the byte count of this element, 4 bytes per
  // dimension. {3} therefore makes an array of rank one, and the cast keeps the bit pattern of -1,
  // which reads back as a negative dimension.
  std::string d;
  for (std::int32_t n : dims) d += U32(static_cast<std::uint32_t>(n));
  // The outer tag gets the real size of its content, so a case that lies through `dims` or `rest`
  // is still well formed at this level. The first flags word holds the class alone, with no
  // complex, global or logical bit set.
  return Element(mat5::kMatrix, Element(mat5::kUint32, U32(klass) + U32(0)) +
                                    Element(mat5::kInt32, d) + Element(mat5::kInt8, name) + rest);
}

std::string Doubles(const std::vector<double>& v) {
  std::string s(v.size() * 8, '\0');
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes. Doubles({}) still returns a tag, with a count of 0.
  if (!v.empty()) std::memcpy(s.data(), v.data(), s.size());
  return Element(mat5::kDouble, s);
}

// A struct's field name length and names (each padded to `len` with zeros).
std::string FieldNames(const std::vector<std::string>& names, std::int32_t len = 8) {
  std::string all;
  for (const std::string& n : names) {
    std::string padded = n;
    // A name as long as `len` fills its slot and leaves no terminating zero: "abcdefgh" with the
    // default 8 is how field_name_without_end is made. A longer name would be cut.
    padded.resize(static_cast<std::size_t>(len), '\0');
    all += padded;
  }
  return Element(mat5::kInt32, U32(static_cast<std::uint32_t>(len))) + Element(mat5::kInt8, all);
}

std::string Header() {
  // The text part is blank. The last four bytes are the version, 0x0100 stored low byte first, and
  // the two letters that read "IM" in a little-endian file.
  std::string h(128, ' ');
  h[124] = 0;
  h[125] = 1;
  h[126] = 'I';
  h[127] = 'M';
  return h;
}

std::string Compressed(const std::string& element) {
  // compressBound gives the worst-case size to allocate. compress2 then overwrites `size` with the
  // length it produced, and the string is trimmed to that.
  uLongf size = compressBound(element.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(element.data()), element.size(), Z_DEFAULT_COMPRESSION);
  out.resize(size);
  // Element is not used here because a compressed element has no padding: the next variable starts
  // right after the last byte of the zlib stream.
  return Tag(mat5::kCompressed, static_cast<std::uint32_t>(out.size())) + out;
}

// Builds from the inside out: a 1 x 1 double holding 1, wrapped in `depth` cells of one element
// each. The last turn of the loop makes the outermost cell, the only one named, so depth 2 gives c
// = {{1}}.
std::string NestedCells(int depth) {
  std::string inner = Array(kDoubleClass, {1, 1}, "", Doubles({1}));
  for (int k = 0; k < depth; ++k)
    inner = Array(kCellClass, {1, 1}, k + 1 == depth ? "c" : "", inner);
  return inner;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  // Inserting a std::string writes its zero bytes too. The stream closes on return, so the file is
  // complete before a caller opens it.
  out << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- files written by matio

matvar_t* DoubleVar(const char* name, std::vector<double> v, std::size_t rows, std::size_t cols) {
  // `v` can be a local copy because option 0 makes matio copy the data. Values are in column
  // order: {1, 2, 3, 4, 5, 6} as 3 x 2 has the columns 1, 2, 3 and 4, 5, 6.
  std::size_t dims[2] = {rows, cols};
  return Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, v.data(), 0);
}

// A "Structure With Time" y (time 0, 1, 2; values 3 x 2), a complex row z and a cell c
// holding a char row and an empty double.
void WriteResult(const std::string& path, matio_compression compression,
                 mat_ft version = MAT_FT_MAT5) {
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, version);
  // A failed ASSERT leaves this helper only, and the calling test goes on.
  ASSERT_NE(mat, nullptr);
  const char* top[] = {"time", "signals"};
  const char* inner[] = {"values"};
  std::size_t one[2] = {1, 1};
  matvar_t* signals = Mat_VarCreateStruct("signals", 2, one, inner, 1);
  // The struct takes over the variable it is given, so `values` and `signals` are not freed
  // separately. Freeing y in the loop below frees the whole tree, and the same holds for the
  // elements of the cell c.
  Mat_VarSetStructFieldByName(signals, "values", 0, DoubleVar("values", {1, 2, 3, 4, 5, 6}, 3, 2));
  matvar_t* y = Mat_VarCreateStruct("y", 2, one, top, 2);
  Mat_VarSetStructFieldByName(y, "time", 0, DoubleVar("time", {0, 1, 2}, 3, 1));
  Mat_VarSetStructFieldByName(y, "signals", 0, signals);

  double re[2] = {1, 2}, im[2] = {-1, -2};
  mat_complex_split_t split{re, im};
  std::size_t row[2] = {1, 2};
  matvar_t* z = Mat_VarCreate("z", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, row, &split, MAT_F_COMPLEX);

  matvar_t* c = Mat_VarCreate("c", MAT_C_CELL, MAT_T_CELL, 2, row, nullptr, 0);
  char text[] = "ab";
  std::size_t textDims[2] = {1, 2};
  Mat_VarSetCell(c, 0, Mat_VarCreate("", MAT_C_CHAR, MAT_T_UINT8, 2, textDims, text, 0));
  Mat_VarSetCell(c, 1, DoubleVar("", {}, 0, 0));

  for (matvar_t* v : {y, z, c}) {
    EXPECT_EQ(Mat_VarWrite(mat, v, compression), 0);
    Mat_VarFree(v);
  }
  // Closing completes the file on disk, which the tests then read back through a different path.
  Mat_Close(mat);
}

// The result refers into `vars`, which must outlive it. A missing name throws, which gtest reports
// as a failure of the test instead of a read through a bad reference.
const Value& Find(const std::vector<plot::NamedValue>& vars, const std::string& name) {
  for (const plot::NamedValue& v : vars) {
    if (v.name == name) return v.value;
  }
  throw std::runtime_error("no variable " + name);
}

void ExpectResult(const std::vector<plot::NamedValue>& vars) {
  ASSERT_EQ(vars.size(), 3u);
  const Value& y = Find(vars, "y");
  // Each level is tested before the next is reached, so a struct that lost a field ends in the
  // assertion below and not in a null dereference.
  const Value* values = y.field("signals") ? y.field("signals")->field("values") : nullptr;
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->rows, 3u);
  EXPECT_EQ(values->cols, 2u);
  EXPECT_EQ(values->re, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  ASSERT_NE(y.field("time"), nullptr);
  EXPECT_EQ(y.field("time")->re, (std::vector<double>{0, 1, 2}));
  const Value& z = Find(vars, "z");
  EXPECT_TRUE(z.complex);
  EXPECT_EQ(z.re, (std::vector<double>{1, 2}));
  EXPECT_EQ(z.im, (std::vector<double>{-1, -2}));
  const Value& c = Find(vars, "c");
  ASSERT_EQ(c.kind, Value::Kind::kCell);
  ASSERT_EQ(c.elements.size(), 2u);
  EXPECT_EQ(c.elements[0].kind, Value::Kind::kChar);
  EXPECT_EQ(c.elements[1].numel(), 0u);
}

TEST(MatReader, ReadsPlainCompressedAndHdf5FilesWhole) {
  TempDir dir;
  for (matio_compression c : {MAT_COMPRESSION_NONE, MAT_COMPRESSION_ZLIB}) {
    // Both passes run the same checks, so the trace tells which of them a failure came from.
    SCOPED_TRACE(c == MAT_COMPRESSION_NONE ? "plain" : "compressed");
    WriteResult(dir.file("r.mat"), c);
    ExpectResult(plot::ReadMatVariables(dir.file("r.mat")));
  }
  SCOPED_TRACE("version 7.3");
  WriteResult(dir.file("r73.mat"), MAT_COMPRESSION_NONE, MAT_FT_MAT73);
  ExpectResult(plot::ReadMatVariables(dir.file("r73.mat")));
}

// Every prefix of a real file is refused by the check, or else (cut between variables)
// read whole by matio; none crashes the reader.
TEST(MatReader, EveryPrefixOfAFileIsRefusedOrReadWhole) {
  TempDir dir;
  for (matio_compression c : {MAT_COMPRESSION_NONE, MAT_COMPRESSION_ZLIB}) {
    WriteResult(dir.file("r.mat"), c);
    const std::string whole = ReadBytes(dir.file("r.mat"));
    std::vector<std::size_t> accepted;
    // `n` stops one short of the full size, so the complete file is not counted among the accepted
    // cuts.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      const matfile::MatCheck check =
          matfile::CheckMatBytes({reinterpret_cast<const unsigned char*>(whole.data()), n});
      if (check.fault) continue;
      accepted.push_back(n);
      WriteBytes(dir.file("cut.mat"), whole.substr(0, n));
      // The check and matio must agree on the number of variables. With the header alone that
      // number is 0 and the reader returns an empty list.
      EXPECT_EQ(plot::ReadMatVariables(dir.file("cut.mat")).size(), check.layout.variables) << n;
    }
    // The header alone, and the cuts after the first and the second variable.
    ASSERT_EQ(accepted.size(), 3u);
    EXPECT_EQ(accepted[0], 128u);
  }
}

struct DamagedCase {
  // The name also becomes part of the gtest name, so it may hold only letters, digits and
  // underscores, and must be unique. The prefix "header_" has a meaning too: such a case supplies
  // its whole file.
  const char* name;
  std::string bytes;  // after the header, unless the case says otherwise
  const char* reason;
};

// gtest finds this overload by the type's namespace and prints the name instead of dumping the raw
// bytes of the case.
void PrintTo(const DamagedCase& c, std::ostream* os) {
  *os << c.name;
}

class Damaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(Damaged, IsRefusedWithItsReason) {
  const DamagedCase& c = GetParam();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  const std::string bytes =
      std::string(c.name).rfind("header_", 0) == 0 ? c.bytes : Header() + c.bytes;
  const matfile::MatCheck check =
      matfile::CheckMatBytes({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
  // `reason` is only a part of the fault, so it has to be present before it is searched. The exact
  // text is compared further down, where the reader must wrap the same fault in its own message.
  ASSERT_TRUE(check.fault.has_value());
  EXPECT_NE(check.fault->find(c.reason), std::string::npos) << *check.fault;

  TempDir dir;
  WriteBytes(dir.file("bad.mat"), bytes);
  try {
    plot::ReadMatVariables(dir.file("bad.mat"));
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              dir.file("bad.mat") + ": not a readable MAT-file: " + *check.fault);
  }
}

// Each case breaks one rule and leaves the bytes before it valid, so that the check gets as far as
// the intended reason. For example, 1000 x 1000 claims 1000000 elements over two doubles, 16
// bytes, and three dimensions of 0x7fffffff multiply to about 2^93, beyond 64 bits. The struct and
// cell cases claim 100000000 elements but supply one or none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Damaged,
    ::testing::Values(
        DamagedCase{"header_short", "MATLAB 5.0", "shorter than a MAT-file header"},
        DamagedCase{"header_missing", std::string(200, 'x'), "no MAT-file header"},
        DamagedCase{"struct_claims_1e8_columns",
                    Array(kStructClass, {1, 100000000}, "s",
                          FieldNames({"a", "b"}) + Array(kDoubleClass, {1, 1}, "", Doubles({1}))),
                    "the file ends inside a struct field"},
        DamagedCase{"cell_claims_1e8_elements", Array(kCellClass, {1, 100000000}, "c", ""),
                    "the file ends inside a cell element"},
        DamagedCase{"data_shorter_than_dimensions",
                    Array(kDoubleClass, {1000, 1000}, "x", Doubles({1, 2})),
                    "an array of 1000000 elements holds 16 bytes"},
        DamagedCase{"element_beyond_the_end", Tag(mat5::kMatrix, 4096) + std::string(64, '\0'),
                    "a variable claims 4096 bytes where 64 are left"},
        DamagedCase{"negative_dimension", Array(kDoubleClass, {-1, 1}, "x", Doubles({})),
                    "a negative array dimension"},
        DamagedCase{"dimensions_overflow",
                    Array(kDoubleClass, {0x7fffffff, 0x7fffffff, 0x7fffffff}, "x", Doubles({})),
                    "an array size overflows"},
        DamagedCase{"rank_one", Array(kDoubleClass, {3}, "x", Doubles({1, 2, 3})),
                    "bad array dimensions"},
        DamagedCase{"field_name_without_end",
                    Array(kStructClass, {1, 1}, "s",
                          FieldNames({"abcdefgh"}) + Array(kDoubleClass, {1, 1}, "", Doubles({1}))),
                    "a field name without its end"},
        DamagedCase{"nested_too_deeply", NestedCells(matfile::kMaxMatNesting + 2),
                    "nested deeper than 64"},
        DamagedCase{"unsupported_class", Array(16, {1, 1}, "f", ""),
                    "arrays of class 16 are not supported"},
        DamagedCase{"not_a_variable", Doubles({1, 2}), "an element of type 9 where a variable"},
        DamagedCase{"cut_inside_a_tag", Array(kDoubleClass, {1, 1}, "x", Doubles({1})) + "\x0e\0",
                    "the file ends inside a variable"},
        DamagedCase{"compressed_ends_early",
                    Compressed(Tag(mat5::kMatrix, 100000) +
                               Element(mat5::kUint32, U32(kDoubleClass) + U32(0))),
                    "a compressed variable ends early"},
        DamagedCase{"compressed_corrupt", Tag(mat5::kCompressed, 16) + std::string(16, '\x55'),
                    "a compressed variable is corrupt"},
        DamagedCase{"compressed_no_array", Compressed(Doubles({1})),
                    "a compressed element holds no array"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MatReader, ReadsTheFilesItsOwnChecksAccept) {
  // The counterpart of nested_too_deeply: exactly kMaxMatNesting cells must still be read. The
  // file also mixes a plain variable with a compressed one.
  const std::string bytes = Header() + Array(kDoubleClass, {1, 2}, "x", Doubles({4, 5})) +
                            Compressed(NestedCells(matfile::kMaxMatNesting));
  TempDir dir;
  WriteBytes(dir.file("ok.mat"), bytes);
  const auto vars = plot::ReadMatVariables(dir.file("ok.mat"));
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].value.re, (std::vector<double>{4, 5}));
  const Value* v = &vars[1].value;
  // Goes down one cell per turn, so after the loop `v` is the double in the middle. The size is
  // asserted before the first element is taken.
  for (int k = 0; k < matfile::kMaxMatNesting; ++k) {
    ASSERT_EQ(v->kind, Value::Kind::kCell) << k;
    ASSERT_EQ(v->elements.size(), 1u);
    v = &v->elements[0];
  }
  EXPECT_EQ(v->re, std::vector<double>{1});
}

TEST(MatReader, RefusesWhatIsNotARegularFile) {
  try {
    // /dev/zero never ends, so reading it to the end would never finish; the refusal has to come
    // from the kind of file.
    plot::ReadMatVariables("/dev/zero");
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "/dev/zero: not a readable MAT-file: not a regular file");
  }
}

// The commands refuse a damaged result with exit status 2 and the reason.
TEST(MatReader, PlotAndResponseRefuseADamagedResult) {
  TempDir dir;
  const std::string result = dir.file("out.mat");
  ASSERT_EQ(RunSfsim({"run", ExamplePath("typical_run.json"), "-o", result, "--quiet"}).exitCode,
            0);
  // 192 bytes keep the 128-byte header and 64 bytes after it, which ends the file inside its first
  // variable.
  WriteBytes(dir.file("cut.mat"), ReadBytes(result).substr(0, 192));
  WriteBytes(dir.file("huge.mat"),
             Header() + Array(kStructClass, {1, 100000000}, "P", FieldNames({"Time", "Value"})));
  for (const char* file : {"cut.mat", "huge.mat"}) {
    const std::string path = dir.file(file);
    // The variable P need not exist in cut.mat: the file itself must be refused before any name is
    // looked up in it.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"plot", path, "-o", dir.file("f.png")}, {"response", path + ":P"}}) {
      const SfsimResult r = RunSfsim(args);
      EXPECT_EQ(r.exitCode, 2) << args[0] << " " << file << ": " << r.err;
      EXPECT_EQ(r.err.rfind("sfsim: " + path + ": not a readable MAT-file: ", 0), 0u) << r.err;
    }
  }
}

}  // namespace
}  // namespace sfsim::testing
