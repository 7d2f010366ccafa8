// The editor's shared state, the application's tables, the column layout and the screen copies.
#include <cstring>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/video.h"

editor_option_words editor_options;
editor_application_tables editor_tables;
editor_state_record editor_state;

char dial_name[15];
char dial_number[35];
char dial_wait[2];
char dial_digits[15];

// Entries follow the numeric order of editor_error, so entry 9 belongs to ERR_WINDOW_TOO_SMALL; a
// new error needs its number and its text in the same place.
const char* const editor_error_text[EDITOR_ERROR_COUNT] = {
    "RECORD LENGTH > 1000",
    "ROW < 0",
    "ROW > 23",
    "COL < 0",
    "COL > 79",
    "OUT OF MEMORY FOR MALLOC",
    "MORE THAN 36 FIELDS (0-35)",
    "A FIELD LENGTH > 255",
    "ERROR IN CREATING FILE",
    "WINDOW HAS TO BE AT LEAST 6 ROWS HIGH",
    "MORE THAN 4294967295 RECORDS IN FILE",
    "NO FIELD TO SHOW",
    "A DATE FIELD LENGTH < 8",
    "A FIELD LENGTH < 0",
};

void default_field_hook(char*) {}

editor_application_tables::editor_application_tables() : page_call(nullptr) {
  for (int i = 0; i < FIELD_TABLE_SIZE; ++i) {
    field_enter_hook[i] = default_field_hook;
    // Every slot holds a callable hook and a non-null picture from the start; only page_call uses
    // nullptr to mean nothing.
    field_leave_hook[i] = default_field_hook;
    field_picture[i] = "";
  }
}

namespace {

// Frees a block only while this run's heap still holds it: after a run has ended, DOS has taken
// its memory back and the pointers left in the state are stale.
template <typename T>
void release(T*& block) {
  if (mem_live(block)) mem_free(block);
  // Clearing the pointer lets copy_screen skip a released buffer and column_width fall back to the
  // name in field_defs.
  block = nullptr;
}

void release_all() {
  auto& e = editor_state;
  for (auto& name : e.field_name) release(name);
  for (auto& row : e.sa) release(row);
  release(e.entry_screen);
  release(e.popup_screen);
}

void copy_screen(uint8_t* to, const uint8_t* from) {
  if (to && from) std::memcpy(to, from, SCREEN_BYTES);
}

}  // namespace

void editor_reset() {
  // Must come first: the assignment to editor_state below overwrites the pointers, after which the
  // blocks could no longer be freed.
  release_all();
  // Assigned in place, so the opt_ references bound to its members stay valid.
  editor_options = editor_option_words{};
  editor_tables = editor_application_tables{};
  editor_state = editor_state_record{};
}

void free_editor_buffers() {
  release_all();
}

int16_t data_width(int16_t field) {
  const auto& e = editor_state;
  return static_cast<int16_t>(e.field_width[field] - (opt_comma == 1 ? 1 : 0));
}

// Hidden fields count too, as they are stored in the record. With opt_comma and widths 5, 8 and 3,
// field 2 starts at 6 + 9 = 15.
int16_t field_offset(int16_t field) {
  int offset = 0;
  for (int16_t i = 0; i < field && i < FIELD_TABLE_SIZE; ++i) offset += editor_state.field_width[i];
  return static_cast<int16_t>(offset);
}

int16_t first_data_row() {
  return static_cast<int16_t>(editor_state.top_row + editor_state.header_rows + 1);
}

char* current_row() {
  return editor_state.sa[current_row_index()];
}

void place_text_cursor() {
  set_text_position(editor_state.cur_screen_row, editor_state.cursor_col + 1);
}

int16_t current_row_index() {
  const auto& e = editor_state;
  const int r = e.cur_screen_row - first_data_row();
  // With no window rows the upper clamp would give -1, so 0 is returned first.
  if (r < 0 || e.window_rows == 0) return 0;
  if (r >= e.window_rows) return static_cast<int16_t>(e.window_rows - 1);
  return static_cast<int16_t>(r);
}

bool row_is_empty(const char* row) {
  return row[0] == '\0' || static_cast<uint8_t>(row[0]) == CTRL_Z;
}

bool row_is_blank(const char* row) {
  const auto& e = editor_state;
  // The line end is left out of the comparison. record_len must be at least line_end_len, or the
  // conversion to size_t turns a negative length into a huge one.
  const size_t data = static_cast<size_t>(e.record_len - e.line_end_len);
  // Two patterns are needed because blank_record carries commas and pictures, which a row of plain
  // blanks does not match.
  return std::memcmp(row, e.blank_record, data) == 0 || std::memcmp(row, e.space_record, data) == 0;
}

uint8_t colour_attribute(int16_t fg, int16_t bg) {
  return static_cast<uint8_t>(bg * 16 + fg);
}

void ring_bell() {
  console_out(BELL);
}

int16_t column_width(int16_t field) {
  const auto& e = editor_state;
  const char* name = e.field_name[field] ? e.field_name[field] : e.field_defs[field].name;
  const size_t name_length = strnlen(name, FIELD_NAME_SIZE - 1);
  const int16_t width = data_width(field);
  // Compared unsigned, as the record's widths and the name's length are.
  if (static_cast<size_t>(static_cast<uint16_t>(width)) > name_length) return width;
  // A heading longer than the data widens the column: width 4 under a 7-character name takes 7.
  return static_cast<int16_t>(name_length);
}

namespace {

// The layout starts at a field that is shown, never at a hidden one.
void skip_hidden_first_field() {
  auto& e = editor_state;
  bool restarted = false;
  while (e.first_shown_field <= e.last_field && e.field_hidden[e.first_shown_field] == 1) {
    ++e.first_shown_field;
    // Running off the end wraps to field 0 once. With last_field 3 and fields 2 and 3 hidden, a
    // start at 2 reaches 4, restarts at 0 and stops there if field 0 is shown.
    if (e.cur_field_ordinal > e.last_field + 1 || e.first_shown_field > e.last_field) {
      if (restarted) break;  // every field is hidden: nothing can be laid out
      restarted = true;
      e.first_shown_field = 0;
      e.cur_field = 0;
      e.cur_field_ordinal = 1;
    }
  }
  // Keeps the index inside the table when the search found nothing to show.
  if (e.first_shown_field > e.last_field) e.first_shown_field = e.last_field;
  if (e.first_shown_field > static_cast<int16_t>(e.cur_field)) e.cur_field = e.first_shown_field;
}

int16_t first_unhidden_field() {
  const auto& e = editor_state;
  int16_t f = 0;
  while (f < e.last_field && e.field_hidden[f] == 1) ++f;
  return f;
}

}  // namespace

// The current field is put at the left edge: on return first_shown_field equals cur_field.
void layout_columns() {
  auto& e = editor_state;
  e.display_width = 0;
  if (e.first_shown_field < static_cast<int16_t>(e.cur_field)) e.first_shown_field = e.cur_field;
  e.last_shown_field = e.last_field;
  skip_hidden_first_field();

  const int inside = e.right_x - e.left_x + 1;
  e.last_whole_field = static_cast<int16_t>(e.first_shown_field - 1);
  for (int16_t i = e.first_shown_field; i <= e.last_field; ++i) {
    if (e.field_hidden[i] == 1) {
      // Hidden fields are counted as well, so last_whole_field stays a table index and not a
      // number of columns.
      ++e.last_whole_field;
      continue;
    }
    e.display_width = static_cast<int16_t>(e.display_width + column_width(i));
    // Tested before the separator is added, so a column ending exactly at the frame is whole. With
    // 20 columns inside and widths 8, 6 and 10, the sums are 8, 15 and 26: field 2 is cut and
    // field 1 is the last whole one.
    if (e.display_width > inside) {
      e.last_shown_field = i;
      break;
    }
    ++e.display_width;  // the separator
    e.last_shown_field = i;
    ++e.last_whole_field;
  }

  e.first_field_x = e.left_x;
  e.field_x[e.first_shown_field] = e.first_field_x;
  int16_t previous = e.first_shown_field;
  for (int16_t i = static_cast<int16_t>(e.first_shown_field + 1); i <= e.last_shown_field; ++i) {
    if (e.field_hidden[i] == 1) continue;
    // Measured from the last shown column, so hidden fields leave no gap: left_x 1 and width 8 put
    // the next shown field at 10, whatever is hidden between.
    e.field_x[i] = static_cast<int16_t>(e.field_x[previous] + column_width(previous) + 1);
    previous = i;
  }

  if (e.first_shown_field > static_cast<int16_t>(e.cur_field)) e.cur_field = e.first_shown_field;
  if (static_cast<int16_t>(e.cur_field) > e.last_field) {
    e.cur_field = first_unhidden_field();
    e.first_shown_field = e.cur_field;
  }
  e.cur_field_x = e.field_x[e.first_shown_field];
}

void save_entry_screen() {
  copy_screen(editor_state.entry_screen, video_memory(editor_state.screen_seg));
}

// Has to run before free_editor_buffers, which clears entry_screen and makes this copy do nothing.
void restore_entry_screen() {
  copy_screen(video_memory(editor_state.screen_seg), editor_state.entry_screen);
}

// There is a single pop-up buffer, so a second save before the restore replaces the first.
void save_popup_screen() {
  copy_screen(editor_state.popup_screen, video_memory(editor_state.screen_seg));
}

void restore_popup_screen() {
  copy_screen(video_memory(editor_state.screen_seg), editor_state.popup_screen);
}

int16_t get_video_mode() {
  return bios_video_mode() & 0xFF;
}
