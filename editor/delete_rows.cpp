// Ctrl-D: deletes a run of records from the record under the cursor on. The records after the
// run move down over it one at a time, the file is shortened and the window reloaded.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"

namespace {

constexpr int16_t PROMPT_TOP = 12;
constexpr int16_t PROMPT_COLUMN = 5;
constexpr int16_t PROMPT_WIDTH = 33;
constexpr int16_t PROMPT_FG = 7;  // light grey on black
constexpr int16_t PROMPT_BG = 0;
constexpr int PROMPT_CURSOR_ROW = 14;  // 1-based: two columns after the question mark
constexpr int PROMPT_CURSOR_COLUMN = 34;
constexpr int16_t ERROR_ROW = 17;
constexpr char ERROR_TEXT[] = " ERROR IN DELETING FROM FILE ";
// The typed line and the record being moved share this buffer: a record is at most 1000 bytes.
constexpr int LINE_BUFFER_SIZE = 1002;
// Typed counts stop growing here, far above any record count, so no arithmetic can wrap.
constexpr int64_t COUNT_LIMIT = int64_t{1} << 40;

void draw_prompt_line(int16_t row, char left, const char* middle, char right) {
  char line[PROMPT_WIDTH + 1];
  line[0] = left;
  std::memcpy(line + 1, middle, PROMPT_WIDTH - 2);
  line[PROMPT_WIDTH - 1] = right;
  line[PROMPT_WIDTH] = '\0';
  put_text(line, row, PROMPT_COLUMN, PROMPT_FG, PROMPT_BG, PROMPT_WIDTH);
}

// A single-line box in code page 437 round the question.
void draw_prompt() {
  char rule[PROMPT_WIDTH - 2];
  std::memset(rule, '\xC4', sizeof rule);
  draw_prompt_line(PROMPT_TOP, '\xDA', rule, '\xBF');
  draw_prompt_line(PROMPT_TOP + 1, '\xB3', " HOW MANY ROWS TO DELETE ?     ", '\xB3');
  draw_prompt_line(PROMPT_TOP + 2, '\xC0', rule, '\xD9');
}

// The number the text starts with: blanks, an optional sign, decimal digits; 0 when there is none.
int64_t leading_number(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = std::min(value * 10 + (*text - '0'), COUNT_LIMIT);
  }
  return negative ? -value : value;
}

// The message on row 17 until a key is pressed (an extended key's scan code is taken with it).
void show_delete_error() {
  char text[sizeof ERROR_TEXT];
  std::memcpy(text, ERROR_TEXT, sizeof ERROR_TEXT);
  put_text(text, ERROR_ROW, PROMPT_COLUMN, PROMPT_FG, PROMPT_BG,
           static_cast<int16_t>(sizeof ERROR_TEXT - 1));
  if (key_read() == 0) key_read();
}

// Writes the window's rows to their records, so that edits reach the file before records move.
bool write_back_rows() {
  auto& e = editor_state;
  const uint32_t rows = std::min<uint32_t>(e.window_rows, e.record_count);
  bool written = true;
  for (uint32_t i = 0; i < rows; ++i) {
    if (write_row(static_cast<int16_t>(i)) != 0) written = false;
  }
  return written;
}

// Moves every record after the run `count` places towards the start, in increasing order, so
// each is read before its place is overwritten. Stops at the first failed read or write.
bool move_records(int64_t start, int64_t count, char* buffer) {
  auto& e = editor_state;
  const auto length = static_cast<size_t>(e.record_len);
  for (int64_t i = start; i <= int64_t{e.record_count} - count; ++i) {
    if (seek_record(static_cast<uint32_t>(i + count)) != 0) return false;
    if (file_read(buffer, length, e.rec_file) != length) return false;
    if (seek_record(static_cast<uint32_t>(i)) != 0) return false;
    if (file_write(buffer, length, e.rec_file) != length) return false;
  }
  return true;
}

// Cuts the file after its last remaining record; a file left without records gets one empty
// record.
bool shorten_file(int64_t count) {
  auto& e = editor_state;
  e.record_count -= static_cast<uint32_t>(count);
  if (e.record_count == 0) {
    e.record_count = 1;
    bool done = file_resize(e.rec_file, e.record_len) == 0;
    const auto data = static_cast<size_t>(e.record_len - e.line_end_len);
    const auto end = static_cast<size_t>(e.line_end_len);
    std::memcpy(e.scratch_record, e.blank_record, data);
    done = file_write(e.scratch_record, data, e.rec_file) == data && done;
    done = file_write(e.line_end, end, e.rec_file) == end && done;
    return file_flush(e.rec_file) == 0 && done;
  }
  bool done = true;
  if (!opt_no_seek) done = file_resize(e.rec_file, int64_t{e.record_count} * e.record_len) == 0;
  return file_flush(e.rec_file) == 0 && done;
}

// Fills the window from the current record on; rows past the end hold the empty record.
void reload_window() {
  auto& e = editor_state;
  if (e.cur_record > e.record_count) e.cur_record = e.record_count;
  if (e.cur_record == 0) e.cur_record = 1;
  e.write_index = static_cast<int16_t>(e.cur_record - 1);
  set_text_position(e.cur_screen_row, e.first_field_x + 1);
  if (seek_record(e.cur_record) != 0) show_delete_error();
  const auto length = static_cast<size_t>(e.record_len);
  for (int i = 0; i < e.window_rows; ++i) {
    char* row = e.sa[i];
    if (file_read(row, length, e.rec_file) < length) {
      size_t j = 0;
      for (; j < length && e.blank_record[j] != '\0'; ++j) row[j] = e.blank_record[j];
      for (; j < length; ++j) row[j] = '\0';
    }
    normalise_row(row);
    ++e.write_index;
  }
  if (!opt_no_seek) seek_record(e.cur_record);
  e.window_first_record = e.cur_record;
  e.cur_screen_row = first_data_row();
}

void redraw_window() {
  auto& e = editor_state;
  restore_popup_screen();
  restore_entry_screen();
  draw_frame(e.top_row, static_cast<int16_t>(e.left_x - 1), e.bottom_row,
             static_cast<int16_t>(e.right_x + 1));
  draw_headings(0);
}

}  // namespace

void delete_rows() {
  auto& e = editor_state;
  save_popup_screen();
  draw_prompt();
  set_text_position(PROMPT_CURSOR_ROW, PROMPT_CURSOR_COLUMN);
  char buffer[LINE_BUFFER_SIZE];
  console_read_line(buffer, LINE_BUFFER_SIZE);  // keeps at most 1001 characters
  int64_t count = leading_number(buffer);
  const int64_t start = e.cur_record;
  if (buffer[0] == '\0' || count <= 0 || start < 1 || start > e.record_count) {
    restore_popup_screen();
    return;
  }
  // A failed write-back would lose the window's edits once the records move: delete nothing.
  if (!write_back_rows()) {
    show_delete_error();
    restore_popup_screen();
    return;
  }
  if (!opt_no_seek) seek_record(static_cast<uint32_t>(start));
  count = std::min(count, int64_t{e.record_count} - start + 1);
  // After a failed move the file keeps its length: records may appear twice but none is lost.
  bool done = move_records(start, count, buffer);
  if (done) done = shorten_file(count);
  if (!done) {
    measure_file();
    show_delete_error();
  }
  reload_window();
  redraw_window();
}
