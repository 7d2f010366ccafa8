// The open record file as records: where a record starts, how many the file holds, and a window
// row as it goes to the file. The row writer, the save and the rewrite all stand on these.
#include <cstdio>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/files.h"

int64_t record_offset(uint32_t record) {
  if (record == 0) return 0;
  return (static_cast<int64_t>(record) - 1) * editor_state.record_len;
}

int seek_record(uint32_t record) {
  return file_seek(editor_state.rec_file, record_offset(record), SEEK_SET);
}

bool measure_file() {
  auto& e = editor_state;
  const int64_t length = file_length(e.rec_file);
  if (length < 0 || e.record_len <= 0) return true;
  e.file_length = length;
  const int64_t count = length / e.record_len;
  if (count > static_cast<int64_t>(UINT32_MAX)) {
    e.record_count = UINT32_MAX;
    return false;
  }
  e.record_count = static_cast<uint32_t>(count);
  return true;
}

char* row_to_write(int16_t row_index) {
  auto& e = editor_state;
  char* row = (row_index >= 0 && row_index < ROW_BUFFER_COUNT) ? e.sa[row_index] : nullptr;
  if (!row || row_is_empty(row)) return nullptr;
  // A blank row below the file's last record is no record of the file: writing it would add one.
  const uint64_t record = static_cast<uint64_t>(e.window_first_record) + row_index;
  if (record > e.record_count && row_is_blank(row)) return nullptr;
  row[e.record_len - e.line_end_len] = '\r';
  row[e.record_len - 1] = '\n';
  return row;
}

bool blank_record_bytes(const char* record) {
  return row_is_empty(record) || row_is_blank(record);
}
