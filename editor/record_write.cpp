// Putting records back on disk and on paper: the row writer, the save on leaving, and F2's print.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "window/window.h"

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

int16_t write_row(int16_t row_index) {
  auto& e = editor_state;
  const char* row = row_to_write(row_index);
  int16_t result = 0;
  if (row) {
    const uint32_t record = e.window_first_record + static_cast<uint32_t>(row_index);
    const size_t length = static_cast<size_t>(e.record_len);
    if (opt_no_seek == 0 && seek_record(record) != 0) {
      result = -1;
    } else if (file_write(row, length, e.rec_file) != length) {
      result = -1;
    }
  }
  ++e.write_index;
  return result;
}

namespace {

constexpr size_t COPY_PIECE = 64 << 10;  // a list written anew is copied in pieces of this

// A failure that lasts would keep the user in the editor, Esc after Esc: the way out is told.
int16_t report_save_failure() {
  const std::string message = std::string("ERROR SAVING ") + editor_state.file_path + "\n" +
                              file_error_text(file_last_error()) +
                              "\nCtrl-Break leaves without saving";
  error_popup(message.c_str());
  return -1;
}

// The file loses its last record when that record is empty or blank: a record appended by moving
// past the end and never filled in. Only a record that is the file's very last bytes is cut: a
// partial record after it, which the editor cannot account for, is kept, and so is the record.
bool drop_blank_last_record() {
  auto& e = editor_state;
  const int64_t length = file_length(e.rec_file);
  if (length < 0) return false;
  const int64_t count = length / e.record_len;
  if (count == 0 || length % e.record_len != 0) return true;
  const int64_t last = (count - 1) * e.record_len;
  if (file_seek(e.rec_file, last, SEEK_SET) != 0) return false;
  const size_t wanted = static_cast<size_t>(e.record_len);
  if (file_read(e.scratch_record, wanted, e.rec_file) != wanted) return true;
  if (!row_is_empty(e.scratch_record) && !row_is_blank(e.scratch_record)) return true;
  file_rewind(e.rec_file);
  e.write_index = 0;
  if (file_resize(e.rec_file, last) != 0) return false;
  if (file_flush(e.rec_file) != 0) return false;
  file_seek(e.rec_file, 0, SEEK_CUR);
  return true;
}

// When the file was removed or another took its name while the editor ran, the saved rows went
// into the file the editor holds open: the whole list, read through it, becomes the file anew.
bool write_anew() {
  auto& e = editor_state;
  const int64_t length = file_length(e.rec_file);
  if (length < 0 || file_seek(e.rec_file, 0, SEEK_SET) != 0) return false;
  DosFile* fresh = file_create_beside(e.file_path);
  if (!fresh) return false;
  std::vector<char> piece(COPY_PIECE);
  bool copied = true;
  for (int64_t left = length; left > 0 && copied;) {
    const size_t size = static_cast<size_t>(std::min<int64_t>(left, COPY_PIECE));
    copied = file_read(piece.data(), size, e.rec_file) == size &&
             file_write(piece.data(), size, fresh) == size;
    left -= static_cast<int64_t>(size);
  }
  if (!copied || file_replace(fresh, e.file_path) != 0) {
    file_discard(fresh);
    return false;
  }
  return file_close(fresh) == 0;
}

// The stream is opened again before the old one is closed, so that a failed reopen leaves the
// editor with its file.
bool reopen_record_file() {
  auto& e = editor_state;
  DosFile* again = file_open(e.file_path, "r+b");
  if (!again) return false;
  const int closed = file_close(e.rec_file);
  e.rec_file = again;
  file_rewind(e.rec_file);
  e.write_index = 0;
  return closed == 0;
}

}  // namespace

int16_t save_and_reopen() {
  auto& e = editor_state;
  const uint32_t rows_last = static_cast<uint32_t>(e.window_rows) - 1;
  const uint32_t records_last = std::max(e.record_count - 1, e.cur_record - 1);
  const uint32_t last = std::min(rows_last, records_last);
  bool written = true;
  for (uint32_t i = 0; i <= last; ++i) {
    if (write_row(static_cast<int16_t>(i)) != 0) written = false;
  }
  if (!written) return report_save_failure();
  file_rewind(e.rec_file);
  file_seek(e.rec_file, 0, SEEK_CUR);
  if (file_flush(e.rec_file) != 0) return report_save_failure();
  if (opt_no_seek == 0 && !drop_blank_last_record()) return report_save_failure();
  const int named = file_still_named(e.rec_file, e.file_path);
  if (named < 0 || (named == 0 && !write_anew())) return report_save_failure();
  if (!reopen_record_file()) return report_save_failure();
  return 0;
}

namespace {

// One printed line: every field at its width, right-aligned when the record runs out, then "|".
std::string printed_line(const char* record, size_t length) {
  const auto& e = editor_state;
  std::string line;
  size_t offset = 0;
  for (int16_t i = 0; i <= e.last_field; ++i) {
    // With commas the last field has no comma of its own: its width would take in the CR.
    const int16_t width_here =
        (opt_comma == 1 && i == e.last_field) ? data_width(i) : e.field_width[i];
    const size_t width = static_cast<size_t>(std::max<int16_t>(width_here, 0));
    const size_t from = std::min(offset, length);
    std::string text(record + from, record + std::min(offset + width, length));
    std::replace(text.begin(), text.end(), '\0', ' ');
    line.append(width - text.size(), ' ');
    line += text;
    line += '|';
    offset += static_cast<size_t>(e.field_width[i]);
  }
  line += "\r\n";
  return line;
}

}  // namespace

void print_records(DosFile* stream) {
  auto& e = editor_state;
  const int64_t position = file_tell(stream);
  file_seek(stream, record_offset(e.cur_record), SEEK_SET);
  const size_t wanted = static_cast<size_t>(e.record_len);
  for (;;) {
    const size_t got = file_read(e.scratch_record, wanted, stream);
    if (got == 0) break;
    const std::string line = printed_line(e.scratch_record, got);
    printer_write(line.data(), line.size());
    if (got < wanted) break;
  }
  printer_write("\f", 1);
  printer_flush();
  file_flush(stream);
  if (position >= 0) file_seek(stream, position, SEEK_SET);
}
