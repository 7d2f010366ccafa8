// Ctrl-D: deletes a run of records from the record under the cursor on. The file is written anew
// without them beside the old one, which it then replaces whole; the window shows the new file
// from the current record on.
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

// The file anew without the deleted run: every other record in order (a window row in place of
// its record where write_row would write it, so that edits are kept), one empty record when none
// is left, and any partial record at the end as it was. The window from record `first` of the new
// file on is kept in `window` (record_len bytes a row) so that it needs no reading afterwards.
class NewFile {
 public:
  NewFile(DosFile* file, uint32_t first, std::vector<char>& window)
      : file_(file), first_(first), window_(window) {}

  bool add(const char* record) {
    const auto length = static_cast<size_t>(editor_state.record_len);
    ++written_;
    if (written_ >= first_ && written_ - first_ < editor_state.window_rows) {
      std::memcpy(window_.data() + (written_ - first_) * length, record, length);
    }
    return file_write(record, length, file_) == length;
  }
  bool add_tail(const char* bytes, size_t length) {
    return file_write(bytes, length, file_) == length;
  }

 private:
  DosFile* file_;
  uint32_t first_;
  uint32_t written_ = 0;
  std::vector<char>& window_;
};

// Copies record `record` of the open file, or its window row when that is what the file gets.
bool copy_record(uint32_t record, char* buffer, NewFile& to) {
  auto& e = editor_state;
  const int64_t row = int64_t{record} - e.window_first_record;
  if (row >= 0 && row < e.window_rows) {
    if (const char* edited = row_to_write(static_cast<int16_t>(row))) return to.add(edited);
  }
  const auto length = static_cast<size_t>(e.record_len);
  if (seek_record(record) != 0 || file_read(buffer, length, e.rec_file) != length) return false;
  return to.add(buffer);
}

bool write_new_file(uint32_t start, uint32_t count, char* buffer, NewFile& to) {
  auto& e = editor_state;
  for (uint32_t r = 1; r <= e.record_count; ++r) {
    if (r >= start && r - start < count) continue;
    if (!copy_record(r, buffer, to)) return false;
  }
  const auto length = static_cast<size_t>(e.record_len);
  if (e.record_count == count) {
    std::memcpy(buffer, e.blank_record, length - e.line_end_len);
    std::memcpy(buffer + length - e.line_end_len, e.line_end, e.line_end_len);
    if (!to.add(buffer)) return false;
  }
  const int64_t whole = int64_t{e.record_count} * e.record_len;
  if (e.file_length <= whole) return true;
  const auto tail = static_cast<size_t>(e.file_length - whole);  // shorter than a record
  if (file_seek(e.rec_file, whole, SEEK_SET) != 0) return false;
  if (file_read(buffer, tail, e.rec_file) != tail) return false;
  return to.add_tail(buffer, tail);
}

// Deletes `count` records from `start` on by putting the new file in the open file's place:
// the file holds its old or its new records whole whatever fails, and on success the window
// shows the new file from the current record on. False (nothing changed) on a failure.
bool replace_without(uint32_t start, uint32_t count, char* buffer) {
  auto& e = editor_state;
  const uint32_t left = e.record_count - count;
  const uint32_t current = std::max<uint32_t>(1, std::min(start, left));
  std::vector<char> window(static_cast<size_t>(e.window_rows) * e.record_len);
  DosFile* file = file_create_beside(e.file_path);
  if (!file) return false;
  NewFile to(file, current, window);
  if (!write_new_file(start, count, buffer, to) || file_replace(file, e.file_path) != 0) {
    file_discard(file);
    return false;
  }
  const int64_t tail = e.file_length - int64_t{e.record_count} * e.record_len;
  file_close(e.rec_file);
  e.rec_file = file;
  // Counted, not measured: a failed measure must not leave the old count behind.
  e.record_count = std::max<uint32_t>(left, 1);
  e.file_length = int64_t{e.record_count} * e.record_len + std::max<int64_t>(tail, 0);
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
  if (!replace_without(static_cast<uint32_t>(start), static_cast<uint32_t>(deleted), buffer)) {
    show_delete_error();
    restore_popup_screen();
    return;
  }
  redraw_window();
}
