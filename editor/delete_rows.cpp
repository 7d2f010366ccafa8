// Ctrl-D: deletes a run of records from the record under the cursor on. The file is written anew
// without them and replaces the old one whole; the window shows the new file from the current
// record on.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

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

// Deletes `count` records from `start` on by writing the file anew without them (the window's
// edited rows in place of their records) and putting it in the open file's place: whatever fails,
// the file holds its old or its new records whole. On success the window shows the new file from
// the current record on, taken from what was written rather than read again. False (nothing
// changed) on a failure.
bool replace_without(uint32_t start, uint32_t count) {
  auto& e = editor_state;
  const uint32_t current = std::max<uint32_t>(1, std::min(start, e.record_count - count));
  std::vector<char> window(static_cast<size_t>(e.window_rows) * e.record_len);
  RecordFileAnew how;
  how.skip_first = start;
  how.skip_count = count;
  how.rows_last = int64_t{e.record_count} - e.window_first_record;  // rows of the file's records
  how.keep_one = true;
  how.window_from = current;
  how.window = &window;
  if (!rewrite_record_file(how)) return false;
  const auto length = static_cast<size_t>(e.record_len);
  for (uint16_t i = 0; i < e.window_rows; ++i) {
    char* row = e.sa[i];
    if (current + i <= e.record_count) {
      std::memcpy(row, window.data() + i * length, length);
    } else {
      std::memcpy(row, e.blank_record, length);
    }
    normalise_row(row);
  }
  e.cur_record = current;
  e.window_first_record = current;
  e.write_index = static_cast<int16_t>(current - 1 + e.window_rows);
  e.cur_screen_row = first_data_row();
  seek_record(current);
  return true;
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
  const int64_t count = leading_number(buffer);
  const int64_t start = e.cur_record;
  if (buffer[0] == '\0' || count <= 0 || start < 1 || start > e.record_count) {
    restore_popup_screen();
    return;
  }
  const int64_t deleted = std::min(count, int64_t{e.record_count} - start + 1);
  // On a failure nothing has changed: the window keeps its rows, and with them its edits.
  if (!replace_without(static_cast<uint32_t>(start), static_cast<uint32_t>(deleted))) {
    show_delete_error();
    restore_popup_screen();
    return;
  }
  redraw_window();
}
