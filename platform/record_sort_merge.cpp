// The sort kit's run files: written through one buffer, read back record by record, and merged
// through a tree of losers.
#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/record_sort_internal.h"

namespace sort_kit {

void SortWriter::attach(DosFile* file) {
  file_ = file;
  used_ = 0;
  written_ = 0;
  failed_ = false;
}

// A failure sticks until attach(): later calls drop their bytes at once. `written_` counts bytes
// accepted, not bytes that reached the file.
void SortWriter::put(const void* bytes, size_t count) {
  if (failed_ || count == 0) return;
  written_ += count;
  // What is buffered goes out first, so bytes keep their order. With a capacity of 4096 and 4000
  // used, 200 bytes flush the 4000 and then start the buffer afresh; 4096 or more bypass it.
  if (count > capacity_ - used_) {
    if (!flush()) return;
    if (count >= capacity_) {
      if (file_write(bytes, count, file_) != count) failed_ = true;
      return;
    }
  }
  std::memcpy(buffer_ + used_, bytes, count);
  used_ += count;
}

bool SortWriter::flush() {
  if (!failed_ && used_ > 0 && file_write(buffer_, used_, file_) != used_) failed_ = true;
  used_ = 0;
  return !failed_;
}

void put_run_head(SortWriter& out, const uint8_t* key, size_t width, uint64_t length) {
  out.put(key, width);
  // A length equal to the marker must also take the long form, or next() would expect eight more
  // length bytes after it.
  if (length < LONG_LENGTH) {
    const uint32_t short_length = static_cast<uint32_t>(length);
    out.put(&short_length, sizeof short_length);
  } else {
    out.put(&LONG_LENGTH, sizeof LONG_LENGTH);
    out.put(&length, sizeof length);
  }
}

void put_run_record(SortWriter& out, const uint8_t* key, size_t width, const uint8_t* record,
                    uint64_t length) {
  put_run_head(out, key, width, length);
  out.put(record, length);
}

RunReader::RunReader(DosFile* file, uint64_t length, uint8_t* buffer, size_t capacity, size_t width)
    : file_(file),
      left_(length),
      buffer_(buffer),
      capacity_(capacity),
      width_(width),
      key_(width) {}

bool RunReader::refill() {
  // Call only once the buffer is used up, since it is overwritten. The end of the run returns
  // false without setting `failed_`; callers in mid-record set it themselves.
  if (left_ == 0) return false;
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(capacity_, left_));
  if (file_read(buffer_, wanted, file_) != wanted) {
    failed_ = true;
    return false;
  }
  left_ -= wanted;
  position_ = 0;
  end_ = wanted;
  return true;
}

bool RunReader::read_bytes(void* to, size_t count) {
  auto* at = static_cast<uint8_t*>(to);
  while (count > 0) {
    if (position_ == end_ && !refill()) {
      failed_ = true;  // the run ends inside a record
      return false;
    }
    // A field may straddle two fills: with 3 bytes left, a 4-byte length takes 3, refills, then
    // takes 1.
    const size_t piece = std::min(count, end_ - position_);
    std::memcpy(at, buffer_ + position_, piece);
    position_ += piece;
    at += piece;
    count -= piece;
  }
  return true;
}

// Reads only the head, so copy() must have consumed the previous record's body first. False means
// either a clean end, with `done_` set, or a failure; failed() tells them apart.
bool RunReader::next() {
  if (position_ == end_ && left_ == 0) {
    done_ = true;
    return false;
  }
  uint32_t short_length = 0;
  if (!read_bytes(key_.data(), width_) || !read_bytes(&short_length, sizeof short_length)) {
    return false;
  }
  length_ = short_length;
  if (short_length == LONG_LENGTH && !read_bytes(&length_, sizeof length_)) return false;
  words_ = key_words(key_.data(), width_);
  return true;
}

// Streams the body piece by piece, so a record may exceed the buffer. A write error shows only in
// `out`, not in the result.
bool RunReader::copy(SortWriter& out, bool with_head) {
  if (with_head) put_run_head(out, key_.data(), width_, length_);
  uint64_t left = length_;
  while (left > 0) {
    if (position_ == end_ && !refill()) {
      failed_ = true;
      return false;
    }
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, end_ - position_));
    out.put(buffer_ + position_, piece);
    position_ += piece;
    left -= piece;
  }
  return true;
}

bool merge_runs(std::vector<RunReader>& runs, size_t width, SortWriter& out, bool with_heads) {
  const size_t count = runs.size();
  if (count == 0) return true;
  for (RunReader& run : runs) {
    if (!run.next() && run.failed()) return false;
  }
  // Whether run a's record goes before run b's: a finished run never does.
  const auto before = [&](size_t a, size_t b) {
    if (runs[a].done()) return false;
    if (runs[b].done()) return true;
    const int order =
        compare_keys(runs[a].words(), runs[a].key(), runs[b].words(), runs[b].key(), width);
    // Equal keys go to the lower-numbered run, so ties keep the order of the runs.
    return order != 0 ? order < 0 : a < b;
  };
  // losers[n] for the inner nodes 1 .. count - 1, whose leaves are count .. 2 count - 1;
  // losers[0] holds the overall winner.
  std::vector<size_t> losers(count, 0);
  std::vector<size_t> winners(2 * count);
  for (size_t i = 0; i < count; ++i) winners[count + i] = i;
  // Children are played before parents. With 3 runs, node 2 plays runs 1 and 2, then node 1 plays
  // that winner against run 0.
  for (size_t n = count - 1; n >= 1; --n) {
    const size_t a = winners[2 * n];
    const size_t b = winners[2 * n + 1];
    winners[n] = before(b, a) ? b : a;
    losers[n] = before(b, a) ? a : b;
  }
  losers[0] = count > 1 ? winners[1] : 0;
  for (;;) {
    size_t winner = losers[0];
    // A finished run wins only when every run is finished.
    if (runs[winner].done()) break;
    if (!runs[winner].copy(out, with_heads)) return false;
    if (!runs[winner].next() && runs[winner].failed()) return false;
    // Only the nodes above the winner's leaf are replayed: for run 2 of 3, nodes 2 and 1.
    for (size_t n = (winner + count) / 2; n >= 1; n /= 2) {
      if (before(losers[n], winner)) std::swap(losers[n], winner);
    }
    losers[0] = winner;
  }
  return true;
}

}  // namespace sort_kit
