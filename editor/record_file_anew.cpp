// Writing the record file anew beside itself and putting the new file in its place with one
// rename: the save and Ctrl-D change the file this way, so that whatever fails it holds its old or
// its new records whole, never some of each.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/files.h"

namespace {

// Takes the new file's records one at a time and holds the latest back, so that a blank last
// record can still be left out when it turns out to be the last.
class RecordWriter {
 public:
  RecordWriter(DosFile* file, RecordFileAnew& how)
      : file_(file), how_(how), held_(static_cast<size_t>(editor_state.record_len)) {}

  bool add(const char* record) {
    if (holding_ && !emit()) return false;
    std::memcpy(held_.data(), record, held_.size());
    holding_ = true;
    return true;
  }
  // The last record (unless it is blank and left out), then `tail`.
  bool finish(const std::vector<char>& tail) {
    const bool droppable = tail.empty() || how_.records + 1 == how_.drop_before_tail;
    if (holding_ && !(how_.drop_blank_last && droppable && blank_record_bytes(held_.data()))) {
      if (!emit()) return false;
    }
    holding_ = false;
    return tail.empty() || file_write(tail.data(), tail.size(), file_) == tail.size();
  }
  uint32_t records() const { return how_.records + (holding_ ? 1 : 0); }

 private:
  bool emit() {
    auto& e = editor_state;
    const uint32_t record = ++how_.records;
    if (how_.window && record >= how_.window_from && record - how_.window_from < e.window_rows) {
      std::memcpy(how_.window->data() + (record - how_.window_from) * held_.size(), held_.data(),
                  held_.size());
    }
    return file_write(held_.data(), held_.size(), file_) == held_.size();
  }

  DosFile* file_;
  RecordFileAnew& how_;
  std::vector<char> held_;
  bool holding_ = false;
};

// Window row `row` as write_row would write it, when it is one of the rows that stand in.
const char* standing_row(int64_t row, const RecordFileAnew& how) {
  const auto& e = editor_state;
  if (row < 0 || row >= e.window_rows || row > how.rows_last) return nullptr;
  return row_to_write(static_cast<int16_t>(row));
}

bool copy_records(uint32_t count, RecordWriter& to, RecordFileAnew& how, bool& appended) {
  auto& e = editor_state;
  std::vector<char> buffer(static_cast<size_t>(e.record_len));
  for (uint32_t r = 1; r <= count; ++r) {
    if (how.skip_first > 0 && r >= how.skip_first && r - how.skip_first < how.skip_count) continue;
    if (const char* row = standing_row(int64_t{r} - e.window_first_record, how)) {
      if (!to.add(row)) return false;
      continue;
    }
    if (seek_record(r) != 0 || file_read(buffer.data(), buffer.size(), e.rec_file) != buffer.size())
      return false;
    if (!to.add(buffer.data())) return false;
  }
  // Rows past the file's end that write_row would write: they extend the file, over any tail.
  for (int64_t row = std::max<int64_t>(0, int64_t{count} + 1 - e.window_first_record);
       row < e.window_rows; ++row) {
    if (const char* extra = standing_row(row, how)) {
      if (!to.add(extra)) return false;
      appended = true;
    }
  }
  if (how.keep_one && to.records() == 0) {
    std::memcpy(buffer.data(), e.blank_record, buffer.size() - e.line_end_len);
    std::memcpy(buffer.data() + buffer.size() - e.line_end_len, e.line_end, e.line_end_len);
    if (!to.add(buffer.data())) return false;
  }
  return true;
}

}  // namespace

bool rewrite_record_file(RecordFileAnew& how) {
  auto& e = editor_state;
  how.records = 0;
  const int64_t length = file_length(e.rec_file);
  if (length < 0) return false;
  const int64_t whole_records = length / e.record_len;
  if (whole_records > UINT32_MAX) return false;
  const auto count = static_cast<uint32_t>(whole_records);
  DosFile* fresh = file_create_beside(e.file_path);
  if (!fresh) return false;
  RecordWriter to(fresh, how);
  bool appended = false;
  bool done = copy_records(count, to, how, appended);
  // A partial record after the last whole one is kept as it was, unless rows took its place.
  std::vector<char> tail;
  const int64_t whole = int64_t{count} * e.record_len;
  if (done && !appended && length > whole) {
    tail.resize(static_cast<size_t>(length - whole));
    done = file_seek(e.rec_file, whole, SEEK_SET) == 0 &&
           file_read(tail.data(), tail.size(), e.rec_file) == tail.size();
  }
  done = done && to.finish(tail) && file_replace(fresh, e.file_path) == 0;
  if (!done) {
    file_discard(fresh);
    return false;
  }
  file_close(e.rec_file);
  e.rec_file = fresh;
  e.appended_before_tail = 0;
  // Counted, not measured: a failed measure must not leave the old count behind.
  e.record_count = how.records;
  e.file_length = int64_t{how.records} * e.record_len + static_cast<int64_t>(tail.size());
  return true;
}
