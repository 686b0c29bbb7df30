// The numbers of MAT-file version 5 that both its reader's check and its writer use: the
// data types of elements, the array classes and the flags of an array.
#pragma once

#include <cstdint>

namespace sfsim::mat5 {

enum DataType : std::uint32_t {
  kInt8 = 1,
  kUint8 = 2,
  kInt16 = 3,
  kUint16 = 4,
  kInt32 = 5,
  kUint32 = 6,
  kSingle = 7,
  kDouble = 9,
  kInt64 = 12,
  kUint64 = 13,
  kMatrix = 14,
  kCompressed = 15,
  kUtf8 = 16,
  kUtf16 = 17,
  kUtf32 = 18,
};

// The low byte of an array's flags.
enum ArrayClass : std::uint32_t {
  kCellClass = 1,
  kStructClass = 2,
  kCharClass = 4,
  kSparseClass = 5,
  kDoubleClass = 6,
  kSingleClass = 7,
  kInt8Class = 8,
  kUint8Class = 9,
  kInt16Class = 10,
  kUint16Class = 11,
  kInt32Class = 12,
  kUint32Class = 13,
  kInt64Class = 14,
  kUint64Class = 15,
  kFirstNumericClass = kDoubleClass,
  kLastNumericClass = kUint64Class,
};

// A data element's data is padded to a multiple of 8 bytes (a compressed one's is not).
constexpr std::uint64_t Padded(std::uint64_t n) {
  return (n + 7) & ~std::uint64_t{7};
}

constexpr std::uint32_t kLogicalFlag = 0x0200;
constexpr std::uint32_t kComplexFlag = 0x0800;

}  // namespace sfsim::mat5
