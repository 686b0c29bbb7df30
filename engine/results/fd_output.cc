/*
 * Collects bytes in a fixed buffer and passes them to write(2) when it fills or is flushed. Both
 * put and the stream hooks reach the descriptor through send, which keeps the first errno and
 * writes nothing after it. The class has no destructor of its own, so finish, flush or a stream
 * sync must come last or the buffered tail is lost.
 */
#include "engine/results/fd_output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace sfsim::results {

FdBuffer::FdBuffer(int fd, std::size_t capacity) : fd_(fd), buffer_(capacity) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

void FdBuffer::send(const char* p, std::size_t n) {
  while (n > 0 && error_ == 0) {
    const ssize_t done = ::write(fd_, p, n);
    if (done < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno and could repeat forever, so it counts as EIO.
    if (done <= 0) {
      error_ = done < 0 ? errno : EIO;
      break;
    }
    p += done;
    n -= static_cast<std::size_t>(done);
  }
}

void FdBuffer::drain() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  send(pbase(), n);
  count_ += n;
  // The buffer is emptied even after a failure, so put still finds room.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

void FdBuffer::put(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  if (static_cast<std::size_t>(epptr() - pptr()) >= n) {
    std::memcpy(pptr(), p, n);
    pbump(static_cast<int>(n));
    return;
  }
  drain();
  // With a capacity of 65536 and 100 bytes free, 300 bytes are copied in after the drain, while
  // 65536 or more skip the buffer.
  if (n >= buffer_.size()) {  // large pieces go straight through
    send(p, n);
    count_ += n;
    return;
  }
  std::memcpy(pptr(), p, n);
  pbump(static_cast<int>(n));
}

FdBuffer::int_type FdBuffer::overflow(int_type ch) {
  drain();
  if (error_ != 0) return traits_type::eof();
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

std::streamsize FdBuffer::xsputn(const char* s, std::streamsize n) {
  put(s, static_cast<std::size_t>(n));
  return error_ == 0 ? n : 0;
}

int FdBuffer::sync() {
  drain();
  return error_ == 0 ? 0 : -1;
}

void FdBuffer::finish() {
  drain();
  if (error_ != 0) throw std::runtime_error(WriteFailed(error_));
}

std::string WriteFailed(int error) {
  return std::string("write failed: ") + std::strerror(error);
}

void ReportFileSizeLimitAsError() {
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace sfsim::results
