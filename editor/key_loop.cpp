// The editor's main loop: one key at a time, dispatched to paging, field moves, the field
// editor, row deletion, help, printing, the paging call, and saving on Esc or F10.
#include <algorithm>
#include <cstring>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "window/window.h"

namespace {

constexpr int16_t MOUSE_LEFT_BUTTON = 0;
constexpr int16_t MOUSE_RIGHT_BUTTON = 1;

// While no key waits, a released mouse button is pushed back as Esc.
void wait_for_key() {
  while (!key_available()) {
    if ((window_kit.mouse_status & 1) == 0) continue;
    for (int16_t button : {MOUSE_RIGHT_BUTTON, MOUSE_LEFT_BUTTON}) {
      int16_t status = 0;
      int16_t count = 0;
      int16_t row = 0;
      int16_t column = 0;
      read_mouse_releases(button, &status, &count, &row, &column);
      if (count != 0) key_push_back(KEY_ESC);
    }
  }
}

// True when the file has been saved and closed.
bool save_and_leave() {
  auto& e = editor_state;
  leave_current_field();
  e.write_index = static_cast<int16_t>(e.cur_record - 1);
  if (save_and_reopen() != 0) {
    place_text_cursor();  // the failure has been shown; the user may free space and try again
    return false;
  }
  flush_all_files();
  file_close(e.rec_file);
  e.rec_file = nullptr;
  restore_entry_screen();
  e.key = KEY_END_LOOP;
  return true;
}

// Fills a hand-over buffer from the row's bytes at a field's start, never past the record's data.
void copy_dial_field(char* to, size_t size, int16_t field) {
  auto& e = editor_state;
  std::memset(to, ' ', size);
  const char* row = current_row();
  if (!row || field > e.last_field || !e.field_ptr[field]) return;
  const char* from = e.field_ptr[field];
  const char* data_end = row + (e.record_len - e.line_end_len);
  const size_t available = from < data_end ? static_cast<size_t>(data_end - from) : 0;
  std::memcpy(to, from, std::min(size, available));
}

void call_pager() {
  load_field_text(1);
  copy_dial_field(dial_name, sizeof dial_name, 0);
  copy_dial_field(dial_number, sizeof dial_number, 1);
  copy_dial_field(dial_wait, sizeof dial_wait, 2);
  copy_dial_field(dial_digits, sizeof dial_digits, 3);
  editor_state.in_page_call = true;
  if (editor_tables.page_call) editor_tables.page_call();
  // DOS takes a Ctrl-Break at its next call, which a call's waits may not make: this one takes a
  // Ctrl-Break of the call while it still counts as the call's.
  key_available();
  editor_state.in_page_call = false;
  place_text_cursor();
}

void ctrl_d_key() {
  auto& e = editor_state;
  e.moved = 1;
  if (ctrl_held() != 1) return;  // a code 4 typed another way
  if (e.cur_record > e.record_count) return;
  if (e.edit_allowed == 1) delete_rows();
  // The cursor goes where cur_screen_row says: the first data row after a deletion, its own row
  // when nothing was deleted, so that what is typed next lands on the row the cursor shows.
  place_text_cursor();
  draw_window();
}

// Home and End: the columns laid out from the current field, the cursor on its first editable
// column at the left edge, as Tab puts it there.
void show_from_current_field() {
  auto& e = editor_state;
  layout_columns();
  e.cursor_col = e.left_x;
  skip_picture_prefix();
  place_text_cursor();
  draw_headings(0);
  enter_current_field();
  draw_all_rows();
}

void home_key() {
  auto& e = editor_state;
  e.moved = 1;
  leave_current_field();
  e.cur_field = 0;
  e.first_shown_field = 0;
  e.cur_field_ordinal = 1;
  show_from_current_field();
}

void end_key() {
  auto& e = editor_state;
  e.moved = 1;
  leave_current_field();
  int16_t f = e.last_field;
  while (f > 0 && e.field_hidden[f] == 1) --f;
  e.cur_field = f;
  e.first_shown_field = f;
  e.cur_field_ordinal = static_cast<int16_t>(e.last_field - e.hidden_count + 1);
  show_from_current_field();
}

void edit_key(int16_t key) {
  edit_current_field(key);
  normalise_row(current_row());
}

// True when the key has ended the loop. Only a save does: a typed character 254 is text.
bool dispatch(int16_t key) {
  auto& e = editor_state;
  switch (key) {
    case KEY_CTRL_TAB:
      break;
    case KEY_CTRL_D:
      ctrl_d_key();
      break;
    case KEY_TAB:
    case KEY_RIGHT:
      field_right();
      break;
    case KEY_ENTER:
      key_push_back(e.enter_mode == 1 ? KEY_DOWN : KEY_TAB);
      break;
    case KEY_ESC:
    case KEY_F10:
      return save_and_leave();
    case KEY_SHIFT_TAB:
    case KEY_LEFT:
      field_left();
      break;
    case KEY_F1:
      show_help();
      break;
    case KEY_F2:
      print_records(e.rec_file);
      break;
    case KEY_F9:
      call_pager();
      break;
    case KEY_HOME:
      home_key();
      break;
    case KEY_END:
      end_key();
      break;
    case KEY_UP:
      record_up();
      break;
    case KEY_PGUP:
      page_up();
      break;
    case KEY_DOWN:
      record_down();
      break;
    case KEY_PGDN:
      page_down();
      break;
    case KEY_CTRL_END:
      last_record();
      break;
    case KEY_CTRL_HOME:
      first_record();
      break;
    default:
      if (typed_byte(key) >= 0) edit_key(key);  // a key that types nothing does nothing
      break;
  }
  return false;
}

}  // namespace

void key_loop() {
  auto& e = editor_state;
  e.cur_screen_row = first_data_row();
  e.cursor_col = e.first_field_x;
  place_text_cursor();
  e.key = 32;
  for (bool left = false; !left;) {
    if (opt_no_seek == 0) measure_file();
    wait_for_key();
    e.key = read_key_code();
    left = dispatch(e.key);
  }
}
