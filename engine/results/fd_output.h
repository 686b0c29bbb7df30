// Output to an open file descriptor with every write checked: a buffer in front of
// write(2) that keeps the first failure, so a writer streams freely and learns at the end
// whether all of it arrived. Internal to the writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

namespace sfsim::results {

class FdBuffer : public std::streambuf {
 public:
  explicit FdBuffer(int fd, std::size_t capacity = std::size_t{1} << 16);
  FdBuffer(const FdBuffer&) = delete;
  FdBuffer& operator=(const FdBuffer&) = delete;

  // Appends bytes (for binary writers; text writers use an std::ostream on this buffer).
  void put(const void* data, std::size_t n);
  // Writes out what is buffered; throws std::runtime_error("write failed: REASON") when
  // any write so far failed.
  void finish();
  // Writes out what is buffered; the errno of the first failed write so far, or 0.
  int flush() {
    drain();
    return error_;
  }
  // Bytes handed to the buffer so far.
  std::uint64_t count() const { return count_ + static_cast<std::uint64_t>(pptr() - pbase()); }
  // The errno of the first failed write, or 0.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void drain();
  void send(const char* p, std::size_t n);

  int fd_;
  std::vector<char> buffer_;
  std::uint64_t count_ = 0;  // bytes already drained
  int error_ = 0;
};

// "write failed: REASON" for an errno value.
std::string WriteFailed(int error);

// Makes a write beyond a file-size limit (ulimit -f) fail with EFBIG instead of ending
// the process, so it is reported as any other failed write.
void ReportFileSizeLimitAsError();

}  // namespace sfsim::results
