/*
 * Keeps each file's bytes in a shared string and maps paths to those strings. A stream takes its
 * own reference when it is opened and does not go back to the map, so replacing a path leaves open
 * streams on the old bytes, which are freed with the last reference. Failures are reported as
 * errno values; on success an `error` argument is left untouched, so callers must judge by the
 * result.
 */
#include "platform/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc {

void MemoryFiles::write(const std::string& path, const std::string& bytes) {
  // A new string, not new contents for the old one: streams already open keep what they had,
  // unlike after a "w" open.
  files_[path] = std::make_shared<std::string>(bytes);
}

std::string MemoryFiles::read(const std::string& path) const {
  const auto found = files_.find(path);
  return found == files_.end() ? std::string() : *found->second;
}

std::vector<std::string> MemoryFiles::paths() const {
  std::vector<std::string> all;
  for (const auto& [path, bytes] : files_) all.push_back(path);
  return all;  // a map keeps them sorted
}

std::unique_ptr<MemoryFiles::Stream> MemoryFiles::open(const std::string& path, const char* mode,
                                                       int& error) {
  const bool update = std::strchr(mode, '+') != nullptr;
  const auto found = files_.find(path);
  auto stream = std::make_unique<Stream>();
  switch (mode[0]) {
    case 'r':
      if (found == files_.end()) {
        error = ENOENT;
        return nullptr;
      }
      stream->bytes_ = found->second;
      stream->writable_ = update;
      return stream;
    case 'w':
      if (found != files_.end() && std::strchr(mode, 'x')) {
        error = EEXIST;
        return nullptr;
      }
      break;
    case 'a':
      stream->appending_ = true;
      break;
    default:
      error = EINVAL;
      return nullptr;
  }
  // Only "w" and "a" get here, and both keep the default writable_ of true.
  stream->readable_ = update;
  if (found == files_.end()) {
    stream->bytes_ = files_[path] = std::make_shared<std::string>();
  } else {
    stream->bytes_ = found->second;
    if (mode[0] == 'w') stream->bytes_->clear();  // emptied for every stream open on it
  }
  return stream;
}

std::unique_ptr<MemoryFiles::Stream> MemoryFiles::create() {
  auto stream = std::make_unique<Stream>();
  stream->bytes_ = std::make_shared<std::string>();
  return stream;
}

void MemoryFiles::put(const Stream& stream, const std::string& path) {
  // Shares the bytes, so later writes through the stream show under `path` too.
  files_[path] = stream.bytes_;
}

bool MemoryFiles::names(const Stream& stream, const std::string& path) const {
  const auto found = files_.find(path);
  // Compares identity, not contents: two files with equal bytes are still different files.
  return found != files_.end() && found->second == stream.bytes_;
}

size_t MemoryFiles::Stream::read(void* buffer, size_t size, int& error) {
  if (!readable_) {
    error = EBADF;
    return 0;
  }
  // The position can lie past the end after a seek or another stream's resize; that counts as
  // nothing left.
  const int64_t left = at_end_ ? 0 : std::max<int64_t>(0, length() - position_);
  const size_t got = std::min(size, static_cast<size_t>(left));
  if (got > 0) std::memcpy(buffer, bytes_->data() + position_, got);
  position_ += static_cast<int64_t>(got);
  // With 10 bytes and position 8, asking for 4 gives 2 and sets this; asking for exactly 2 does
  // not.
  if (got < size) at_end_ = true;
  return got;
}

size_t MemoryFiles::Stream::write(const void* buffer, size_t size, int& error) {
  if (!writable_) {
    error = EBADF;
    return 0;
  }
  if (appending_) position_ = length();
  // Testing the size first keeps the subtraction from going negative.
  if (size > static_cast<size_t>(MOST_BYTES) ||
      position_ > MOST_BYTES - static_cast<int64_t>(size)) {
    error = EFBIG;
    return 0;
  }
  const size_t end = static_cast<size_t>(position_) + size;
  if (end > bytes_->size()) bytes_->resize(end);  // a gap after the end reads as zeros
  if (size > 0) std::memcpy(bytes_->data() + position_, buffer, size);
  position_ = static_cast<int64_t>(end);
  return size;
}

int MemoryFiles::Stream::seek(int64_t offset, int whence) {
  int64_t from = 0;
  switch (whence) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      from = position_;
      break;
    case SEEK_END:
      from = length();
      break;
    default:
      return EINVAL;
  }
  // `from` is never negative, so only a positive offset can overflow.
  if (offset > 0 && from > INT64_MAX - offset) return EOVERFLOW;
  if (from + offset < 0) return EINVAL;
  position_ = from + offset;
  at_end_ = false;
  return 0;
}

void MemoryFiles::Stream::rewind() {
  position_ = 0;
  at_end_ = false;
}

int MemoryFiles::Stream::resize(int64_t length) {
  if (!writable_ || length < 0) return EINVAL;
  if (length > MOST_BYTES) return EFBIG;
  bytes_->resize(static_cast<size_t>(length));
  return 0;
}

}  // namespace pc
