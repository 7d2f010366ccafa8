// The window of records: loading it, moving the cursor by records and pages, scrolling the
// window, writing rows back as they leave it, and growing the file by one empty record at its end.
// Row buffer sa[i] holds record window_first_record + i, and cur_record is the cursor row's record.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/files.h"

namespace {

size_t record_bytes() {
  auto& e = editor_state;
  return static_cast<size_t>(e.record_len);
}

void seek_unless_no_seek(uint32_t record) {
  if (opt_no_seek == 0) seek_record(record);
}

void fill_blank(char* row) {
  auto& e = editor_state;
  std::memcpy(row, e.blank_record, record_bytes());
}

enum class RowRead : uint8_t { WHOLE, PAST_END, FAILED };

// Reads record `record` into `row` from its own place (with opt_no_seek from wherever the stream
// stands). A record the file holds that could not be read is marked as no record, as one that
// begins with Ctrl-Z: shown as the empty template and never written, so that a failed read or
// seek can never put blanks or another record's bytes in its place.
RowRead read_record_row(char* row, uint32_t record) {
  auto& e = editor_state;
  const bool placed = opt_no_seek != 0 || seek_record(record) == 0;
  if (placed && file_read(row, record_bytes(), e.rec_file) == record_bytes()) {
    return RowRead::WHOLE;
  }
  if (record > e.record_count) return RowRead::PAST_END;
  fill_blank(row);
  row[0] = static_cast<char>(CTRL_Z);
  return RowRead::FAILED;
}

void mark_no_record(char* row) {
  row[0] = '\0';
}

uint32_t last_window_record() {
  auto& e = editor_state;
  return e.window_first_record + e.window_rows - 1;
}

void set_write_index() {
  auto& e = editor_state;
  e.write_index = static_cast<int16_t>(e.cur_record - 1);
}

void cursor_up_one_row() {
  auto& e = editor_state;
  if (e.cur_screen_row > first_data_row()) --e.cur_screen_row;
  place_text_cursor();
}

void cursor_down_one_row() {
  auto& e = editor_state;
  if (e.cur_screen_row < e.bottom_row) ++e.cur_screen_row;
  place_text_cursor();
}

// Up past the top row: the bottom row is written back, the rows move down, record
// window_first_record is read into row 0. False when that read came up short.
bool scroll_window_down() {
  auto& e = editor_state;
  const int16_t bottom = static_cast<int16_t>(e.window_rows - 1);
  write_row(bottom);
  e.window_first_record = e.cur_record;
  for (int16_t i = bottom; i >= 1; --i) {
    std::memcpy(e.sa[i], e.sa[i - 1], record_bytes());
    normalise_row(e.sa[i]);
  }
  const RowRead read = read_record_row(e.sa[0], e.window_first_record);
  if (read != RowRead::WHOLE) {
    if (read == RowRead::PAST_END) mark_no_record(e.sa[0]);
    return false;
  }
  if (e.sa[0][0] == '\0') fill_blank(e.sa[0]);
  normalise_row(e.sa[0]);
  return true;
}

// Down past the bottom row, first half: row 0 is written back and the rows move up.
void shift_window_up() {
  auto& e = editor_state;
  write_row(0);
  ++e.window_first_record;
  for (int16_t i = 0; i + 1 < e.window_rows; ++i) {
    std::memcpy(e.sa[i], e.sa[i + 1], record_bytes());
    if (e.sa[i][0] == '\0') fill_blank(e.sa[i]);
    normalise_row(e.sa[i]);
  }
}

// Down past the bottom row, second half: record cur_record is read into the bottom row. False,
// with the row marked as holding no record, when no whole record arrived. A row read with a NUL
// first byte becomes the empty template; one beginning with Ctrl-Z is kept as read, and like a
// marked row it is drawn as the empty template and never written.
bool refill_bottom_row() {
  auto& e = editor_state;
  char* bottom = e.sa[e.window_rows - 1];
  const RowRead read = read_record_row(bottom, e.cur_record);
  if (read != RowRead::WHOLE) {
    if (read == RowRead::PAST_END) mark_no_record(bottom);
    return false;
  }
  if (bottom[0] == '\0') fill_blank(bottom);
  normalise_row(bottom);
  seek_unless_no_seek(e.cur_record);
  return true;
}

// The record limit, then the blank-row refusal, right after cur_record was raised: false (with
// the bell, and cur_record as it was) when the move down is refused.
bool move_down_allowed() {
  auto& e = editor_state;
  if (e.cur_record == 0 ||
      (e.max_records > 0 && e.cur_record > static_cast<uint32_t>(e.max_records))) {
    ring_bell();
    --e.cur_record;
    set_write_index();
    return false;
  }
  const char* row = e.sa[current_row_index()];
  if (e.cur_record > e.record_count && opt_skip_blank == 1 &&
      (row[0] == '\0' || row_is_blank(row))) {
    ring_bell();
    file_seek(e.rec_file, -static_cast<int64_t>(e.record_len), SEEK_END);
    --e.cur_record;
    set_write_index();
    return false;
  }
  return true;
}

// After append_blank_record: the row that holds the new record shows the empty template.
void show_appended_record() {
  auto& e = editor_state;
  if (e.cur_record < e.window_first_record || e.cur_record > last_window_record()) return;
  char* row = e.sa[e.cur_record - e.window_first_record];
  fill_blank(row);
  normalise_row(row);
}

// One step of PgUp; false when it ends the repeating.
bool page_up_step() {
  auto& e = editor_state;
  if (--e.cur_record == 0) {
    e.cur_record = 1;
    return false;
  }
  set_write_index();
  cursor_up_one_row();
  if (e.cur_record < e.window_first_record) return scroll_window_down();
  return true;
}

// One step of PgDn; false when it ends the repeating.
bool page_down_step() {
  auto& e = editor_state;
  ++e.cur_record;
  set_write_index();
  if (!move_down_allowed()) return false;
  if (e.cur_record > e.record_count) {
    append_blank_record();
    show_appended_record();
  }
  cursor_down_one_row();
  if (e.cur_record > last_window_record()) {
    shift_window_up();
    refill_bottom_row();
  }
  return true;
}

// Ctrl-Home and Ctrl-End: the window written back and loaded again from `record`.
void reload_window_at(uint32_t record) {
  auto& e = editor_state;
  e.moved = 1;
  leave_current_field();
  write_back_window();
  e.cur_record = record;
  e.window_first_record = record;
  e.cur_screen_row = first_data_row();
  seek_unless_no_seek(record);
  draw_headings(0);
  load_window();
  enter_current_field();
  place_text_cursor();
}

}  // namespace

void normalise_record_bytes(char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\0' || static_cast<uint8_t>(bytes[i]) == 0xFF) bytes[i] = ' ';
  }
}

void normalise_row(char* row) {
  auto& e = editor_state;
  normalise_record_bytes(row, record_bytes());
  row[e.record_len - 1] = '\n';
}

void load_window() {
  auto& e = editor_state;
  seek_record(e.cur_record);
  for (int16_t i = 0; i < e.window_rows; ++i) {
    const RowRead read = read_record_row(e.sa[i], e.cur_record + static_cast<uint32_t>(i));
    if (read == RowRead::PAST_END || e.sa[i][0] == '\0') fill_blank(e.sa[i]);
    normalise_row(e.sa[i]);
  }
  draw_all_rows();
  if (opt_no_seek == 0) {
    seek_record(e.cur_record);
    measure_file();
  }
  draw_counter();
}

void write_back_window() {
  auto& e = editor_state;
  const uint32_t last = std::min<uint32_t>(e.window_rows - 1u, e.record_count - 1u);
  for (uint32_t i = 0; i <= last; ++i) write_row(static_cast<int16_t>(i));
}

// A partial record after the last whole one is moved on behind the appended record, so that it
// stays the file's last bytes.
void append_blank_record() {
  auto& e = editor_state;
  const size_t length = record_bytes();
  std::vector<char> added(e.blank_record, e.blank_record + length - e.line_end_len);
  added.insert(added.end(), e.line_end, e.line_end + e.line_end_len);
  const int64_t end = static_cast<int64_t>(e.record_count) * e.record_len;
  const int64_t size = opt_no_seek == 0 ? file_length(e.rec_file) : end;
  if (size > end && size - end < e.record_len) {
    added.resize(length + static_cast<size_t>(size - end));
    if (file_seek(e.rec_file, end, SEEK_SET) != 0 ||
        file_read(added.data() + length, added.size() - length, e.rec_file) !=
            added.size() - length) {
      added.resize(length);
    }
  }
  ++e.record_count;
  if (added.size() > length) e.appended_before_tail = e.record_count;
  if (opt_no_seek == 0) {
    file_resize(e.rec_file, end + static_cast<int64_t>(added.size()));
    seek_record(e.record_count);
  }
  file_flush(e.rec_file);
  file_write(added.data(), added.size(), e.rec_file);
}

void first_record() {
  reload_window_at(1);
}

void last_record() {
  auto& e = editor_state;
  reload_window_at(e.record_count > 0 ? e.record_count : 1);
  for (int16_t i = 1; i < e.window_rows; ++i) mark_no_record(e.sa[i]);
}

void record_up() {
  auto& e = editor_state;
  e.moved = 1;
  leave_current_field();
  if (--e.cur_record == 0) {
    e.cur_record = 1;
    e.window_first_record = 1;
    return;
  }
  set_write_index();
  cursor_up_one_row();
  if (e.cur_record < e.window_first_record) {
    if (!scroll_window_down()) return;
    seek_unless_no_seek(e.cur_record);
    enter_current_field();
    draw_all_rows();
  }
  draw_counter();
}

void record_down() {
  auto& e = editor_state;
  e.moved = 1;
  leave_current_field();
  ++e.cur_record;
  set_write_index();
  if (!move_down_allowed()) return;
  if (e.cur_record > e.record_count) {
    append_blank_record();
    show_appended_record();
    enter_current_field();
    draw_all_rows();
  }
  cursor_down_one_row();
  if (e.cur_record > last_window_record()) {
    shift_window_up();
    if (!refill_bottom_row()) return;
    draw_all_rows();
  }
  enter_current_field();
  draw_all_rows();
  draw_counter();
}

void page_up() {
  auto& e = editor_state;
  e.moved = 1;
  leave_current_field();
  for (int step = 1; step < e.window_rows; ++step) {
    if (!page_up_step()) break;
  }
  draw_headings(0);
  enter_current_field();
  draw_all_rows();
  seek_unless_no_seek(e.cur_record);
}

void page_down() {
  auto& e = editor_state;
  e.moved = 1;
  leave_current_field();
  for (int step = 1; step < e.window_rows; ++step) {
    if (!page_down_step()) break;
  }
  draw_headings(0);
  enter_current_field();
  draw_all_rows();
}
