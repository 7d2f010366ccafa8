// Putting records back on disk and on paper: the row writer, the save on leaving, and F2's print.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "editor/save_plan.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "window/window.h"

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

// A failure that lasts would keep the user in the editor, Esc after Esc: the way out is told.
int16_t report_save_failure() {
  const std::string message = std::string("ERROR SAVING ") + editor_state.file_path + "\n" +
                              file_error_text(file_last_error()) +
                              "\nCtrl-Break leaves without saving";
  editor_state.break_told = true;  // so the next Ctrl-Break does, at once
  error_popup(message.c_str());
  return -1;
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

// With opt_no_seek the rows go wherever the stream stands, in place.
int16_t save_in_place(uint32_t last) {
  auto& e = editor_state;
  bool written = true;
  for (uint32_t i = 0; i <= last; ++i) {
    if (write_row(static_cast<int16_t>(i)) != 0) written = false;
  }
  if (!written) return report_save_failure();
  file_rewind(e.rec_file);
  file_seek(e.rec_file, 0, SEEK_CUR);
  if (file_flush(e.rec_file) != 0) return report_save_failure();
  if (!reopen_record_file()) return report_save_failure();
  return 0;
}

// The file as the save plan reads it: through the open stream.
class OpenFileFacts : public SaveFacts {
 public:
  int still_named() override {
    return file_still_named(editor_state.rec_file, editor_state.file_path);
  }
  int64_t length() override { return file_length(editor_state.rec_file); }
  bool read_records(uint32_t first, uint32_t count, char* into) override {
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(editor_state.record_len);
    return seek_record(first) == 0 && file_read(into, bytes, editor_state.rec_file) == bytes;
  }
};

SaveStart save_start() {
  const auto& e = editor_state;
  const uint32_t rows_last = static_cast<uint32_t>(e.window_rows) - 1;
  const uint32_t records_last = std::max(e.record_count - 1, e.cur_record - 1);
  SaveStart start;
  start.no_seek = opt_no_seek != 0;
  start.rows_last = std::min(rows_last, records_last);
  start.window_first_record = e.window_first_record;
  start.appended_before_tail = e.appended_before_tail;
  start.record_len = e.record_len;
  for (uint32_t i = 0; i <= start.rows_last && i < e.window_rows; ++i) {
    start.rows.push_back(row_to_write(static_cast<int16_t>(i)));
  }
  return start;
}

// One write and perhaps one cut; the stream is then opened again.
int16_t apply_one_change(const SavePlan& plan) {
  auto& e = editor_state;
  if (!plan.bytes.empty() &&
      (seek_record(plan.write_at) != 0 ||
       file_write(plan.bytes.data(), plan.bytes.size(), e.rec_file) != plan.bytes.size() ||
       file_flush(e.rec_file) != 0)) {
    return report_save_failure();
  }
  if (plan.cut_to >= 0) {
    e.write_index = 0;
    if (file_resize(e.rec_file, plan.cut_to) != 0 || file_flush(e.rec_file) != 0) {
      return report_save_failure();
    }
  }
  if (!reopen_record_file()) return report_save_failure();
  return 0;
}

int16_t apply_anew(const SavePlan& plan) {
  auto& e = editor_state;
  RecordFileAnew how = plan.anew;
  if (!rewrite_record_file(how)) return report_save_failure();
  file_rewind(e.rec_file);
  e.write_index = 0;
  return 0;
}

}  // namespace

bool save_would_change_file() {
  OpenFileFacts file;
  const SavePlan plan = plan_save(save_start(), file);
  return plan.way != SaveWay::ONE_CHANGE || !plan.bytes.empty();
}

// A save changes the file in one write (then cuts a blank last record) or writes it anew to
// replace it whole: one that fails part-way loses nothing, and the window still holds the edits
// for the next Esc.
int16_t save_and_reopen() {
  OpenFileFacts file;
  const SavePlan plan = plan_save(save_start(), file);
  switch (plan.way) {
    case SaveWay::IN_PLACE:
      return save_in_place(plan.rows_last);
    case SaveWay::ONE_CHANGE:
      return apply_one_change(plan);
    case SaveWay::ANEW:
      return apply_anew(plan);
    case SaveWay::CANNOT_TELL:
      break;
  }
  return report_save_failure();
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

namespace {

// Reads record `record` of `stream` into scratch_record: the bytes that came, at most a record.
size_t read_printed_record(DosFile* stream, uint32_t record) {
  auto& e = editor_state;
  if (file_seek(stream, record_offset(record), SEEK_SET) != 0) return 0;
  return file_read(e.scratch_record, static_cast<size_t>(e.record_len), stream);
}

}  // namespace

// What the screen shows, from the cursor's record on: the window's rows as they stand, with the
// edits not yet written back, then the file's records below the window.
void print_records(DosFile* stream) {
  auto& e = editor_state;
  const int64_t position = file_tell(stream);
  const size_t wanted = static_cast<size_t>(e.record_len);
  for (uint32_t record = e.cur_record;; ++record) {
    const uint64_t row = uint64_t{record} - e.window_first_record;
    const bool in_window = record >= e.window_first_record && row < e.window_rows;
    if (const char* shown = in_window ? row_to_write(static_cast<int16_t>(row)) : nullptr) {
      const std::string line = printed_line(shown, wanted);
      printer_write(line.data(), line.size());
      continue;
    }
    const size_t got = read_printed_record(stream, record);
    if (got > 0) {
      const std::string line = printed_line(e.scratch_record, got);
      printer_write(line.data(), line.size());
    }
    if (!in_window && got < wanted) break;
    if (record == UINT32_MAX) break;
  }
  printer_write("\f", 1);
  printer_flush();
  file_flush(stream);
  if (position >= 0) file_seek(stream, position, SEEK_SET);
}
