// A walk over the bytes of a MAT-file before matio reads it, so that a damaged or hostile
// file is refused instead of crashing the reader or making it allocate what the file
// only claims. Version 5 files are walked element by element (compressed variables
// inflated as far as they say they reach): every element lies within its parent, every
// array holds exactly the data its dimensions and class call for, every struct and cell
// holds its fields and elements, nesting stays shallow. A version 7.3 file (HDF5) is
// left to the HDF5 library's own checks.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace sfsim::matfile {

// Cells and structs nested deeper than this are refused: matio reads them recursively.
constexpr int kMaxMatNesting = 64;

struct MatLayout {
  bool hdf5 = false;          // a version 7.3 file, not walked
  std::size_t variables = 0;  // version 5: the top-level variables
};

// Why `bytes` is not a MAT-file that matio can read safely (in a few words, for
// "not a readable MAT-file: REASON"), or its layout when it is.
struct MatCheck {
  std::optional<std::string> fault;
  MatLayout layout;
};
MatCheck CheckMatBytes(std::span<const unsigned char> bytes);

// The same for the file at `path`, mapped into memory rather than read: a path that is
// not a regular file is a fault (a FIFO would block matio). Throws std::runtime_error
// when the file cannot be opened or mapped.
MatCheck CheckMatFile(const std::string& path);

}  // namespace sfsim::matfile
