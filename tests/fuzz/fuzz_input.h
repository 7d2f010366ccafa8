// Reading a fuzz target's input as a stream of small values, and the check every target uses
// for its properties. A property that fails aborts, which libFuzzer and the replay both report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  size_t left() const { return size_ - at_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
  // Up to `length` bytes, fewer at the end.
  std::string bytes(size_t length) {
    if (length > left()) length = left();
    std::string out(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return out;
  }
  // A piece whose length comes first, as a byte or (when the byte is 255) a word.
  std::string piece() {
    size_t length = byte();
    if (length == 255) length = word();
    return bytes(length);
  }
  std::string rest() { return bytes(left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

[[noreturn]] inline void property_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::fuzz::property_failed(#condition, __FILE__, __LINE__))
