// The line editor inside one field of the row under the cursor: overwriting, Left and Right,
// Backspace, Delete and Insert, fixed picture characters, and sideways scrolling of fields wider
// than the window. It reads keys itself and pushes back the key that ends its work, which the key
// loop then dispatches.
#include <algorithm>
#include <cstring>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace {

constexpr unsigned char STEP_BACK = 8;
constexpr int TEXT_BUFFER_SIZE = 320;

// The fixed characters of the current field's picture.
struct Picture {
  const char* text = "";
  int length = 0;
  int field_length = 0;  // no position at or past it is fixed
  bool fixed(int i) const { return i >= 0 && i < field_length && i < length && text[i] != ' '; }
};

Picture current_picture(int field_length) {
  const char* text = field_picture[editor_state.cur_field];
  if (!text) text = "";
  return {text, static_cast<int>(std::strlen(text)), field_length};
}

// The values of one edit, kept while edit_field_text runs.
struct FieldEdit {
  Picture picture;
  TextPosition origin;  // 1-based position of the field's first character
  int16_t length = 0;   // of the field
  int16_t pos = 0;      // cursor position in the field, 0 to length - 1
  int16_t view = 0;     // columns scrolled sideways
  int16_t width = 1;    // visible columns of the window
  int16_t first_editable = 0;
  uint8_t attr = 0;
  bool read_only = false;
};

// --- the cursor and the cells of the field ---

void place_cursor(const FieldEdit& edit) {
  set_text_position(edit.origin.row, edit.origin.column + edit.pos - edit.view);
}

// Draws position i of the field when it lies inside the visible columns.
void show_position(const FieldEdit& edit, int i) {
  if (i - edit.view < 0 || i - edit.view >= edit.width) return;
  set_text_position(edit.origin.row, edit.origin.column + i - edit.view);
  const char c = editor_state.edit_buf[i];
  put_char_attr(edit.attr, c == '\0' ? ' ' : static_cast<uint8_t>(c));
}

void show_visible_part(const FieldEdit& edit) {
  for (int i = edit.view; i < edit.length && i - edit.view < edit.width; ++i)
    show_position(edit, i);
}

// Scrolls the window sideways so that the cursor stays inside it, then puts the cursor there. The
// edited cell is highlighted from cur_field_x - origin - 1 columns into it (draw_cell), so with
// these origins the highlight starts a column further in after a scroll right than after one left.
void follow_cursor(FieldEdit& edit) {
  auto& e = editor_state;
  const int16_t row_index = current_row_index();
  const auto edit_field = static_cast<int16_t>(e.cur_field + 1);
  if (edit.pos - edit.view < 0 && edit.view > 0) {
    edit.view = edit.pos;
    draw_headings(edit.view);
    draw_rows(edit.view, static_cast<int16_t>(edit.view + edit.width), edit_field, row_index,
              static_cast<int16_t>(e.left_x - 1 + edit.view), 0, -1);
  } else if (edit.pos - edit.view >= edit.width) {
    edit.view = static_cast<int16_t>(edit.pos - edit.width + 1);
    draw_headings(edit.view);
    draw_rows(edit.view, static_cast<int16_t>(edit.view + edit.width), edit_field, row_index,
              static_cast<int16_t>(e.left_x - 2 + edit.view), 0, -1);
  }
  place_cursor(edit);
}

// --- moves and typing ---

// To the nearest editable position on the left; the caller has checked there is one.
void move_left(FieldEdit& edit) {
  while (edit.picture.fixed(edit.pos - 1)) --edit.pos;
  --edit.pos;
}

// To the next editable position; nothing when only fixed positions follow to the end.
void move_right(FieldEdit& edit) {
  int before_next = edit.pos;
  while (edit.picture.fixed(before_next + 1)) ++before_next;
  if (before_next != edit.length - 1) edit.pos = static_cast<int16_t>(before_next + 1);
}

// Stores the character, lays the fixed characters that follow, and moves on past them; on the
// last editable position the cursor stays on the character typed.
void type_character(FieldEdit& edit, uint8_t character) {
  char* buf = editor_state.edit_buf;
  buf[edit.pos] = static_cast<char>(character);
  show_position(edit, edit.pos);
  int before_next = edit.pos;
  while (edit.picture.fixed(before_next + 1)) {
    buf[before_next + 1] = edit.picture.text[before_next + 1];
    show_position(edit, before_next + 1);
    ++before_next;
  }
  if (before_next != edit.length - 1) edit.pos = static_cast<int16_t>(before_next + 1);
}

// --- the keys ---

// Keys that end the edit and go back to the key loop as they are.
bool is_loop_key(int key) {
  switch (key) {
    case KEY_F10:
    case KEY_ESC:
    case KEY_PGUP:
    case KEY_PGDN:
    case KEY_HOME:
    case KEY_END:
    case KEY_CTRL_HOME:
    case KEY_CTRL_END:
    case KEY_F9:
    case KEY_ENTER:
    case KEY_DOWN:
    case KEY_TAB:
    case KEY_SHIFT_TAB:
      return true;
    default:
      return false;
  }
}

// The key that ends the edit, or -1 while the edit goes on.
int ending_key(int key) {
  if (key == KEY_F1 || key == KEY_UP || is_loop_key(key)) return key;
  if (key == KEY_CTRL_TAB && ctrl_held() == 1) return KEY_TAB;
  if (key == KEY_CTRL_D && ctrl_held() == 1) return KEY_CTRL_D;
  return -1;
}

// Handles one key inside the field; true when it ended the edit (its key pushed back).
bool handle_key(FieldEdit& edit, int key) {
  if (key == KEY_F1) {
    key_push_back(key);
    return true;
  }
  if ((key == KEY_DELETE || key == KEY_INSERT) && !edit.read_only) {
    if (key == KEY_DELETE) {
      delete_char_at(edit.pos);
    } else {
      insert_blank_at(edit.pos);
    }
    show_visible_part(edit);
    place_cursor(edit);
    return false;
  }
  if (key == KEY_BACKSPACE || key == KEY_LEFT) {
    if (edit.pos <= edit.first_editable) {
      ring_bell();
      return false;
    }
    if (key == KEY_BACKSPACE && edit.read_only) return false;
    move_left(edit);
    if (key == KEY_BACKSPACE) {
      editor_state.edit_buf[edit.pos] = ' ';
      show_position(edit, edit.pos);
    }
    follow_cursor(edit);
    return false;
  }
  if (key == KEY_RIGHT) {
    move_right(edit);
    follow_cursor(edit);
    return false;
  }
  const int end = ending_key(key);
  if (end >= 0) {
    key_push_back(end);
    return true;
  }
  const int16_t byte = typed_byte(key);
  if (edit.read_only || byte < 0) return false;
  type_character(edit, static_cast<uint8_t>(byte));
  follow_cursor(edit);
  return false;
}

// --- start and end of an edit ---

// Makes the text exactly `length` characters, blank-padded, with the picture's fixed characters
// laid in.
void lay_picture(char* text, const Picture& picture, int length) {
  const int given = static_cast<int>(strnlen(text, length));
  for (int i = given; i < length; ++i) text[i] = ' ';
  text[length] = '\0';
  for (int i = 0; i < length; ++i) {
    if (picture.fixed(i)) text[i] = picture.text[i];
  }
}

uint8_t editing_attribute(int16_t fg, int16_t bg) {
  const char mono = editor_state.mono_flag;
  if (mono == 'M' || mono == 'm') return 7;
  return colour_attribute(fg, bg);
}

// Where the cursor waits after the entry key: past the first editable position and the fixed
// characters after it, or on the first editable one when nothing editable follows.
int16_t starting_position(const FieldEdit& edit, bool opened_by_delete_or_insert) {
  if (opened_by_delete_or_insert) return std::min<int16_t>(edit.first_editable, edit.length - 1);
  int start = edit.first_editable + 1;
  while (start < edit.length && edit.picture.fixed(start)) ++start;
  if (start >= edit.length) start = edit.first_editable;
  return static_cast<int16_t>(std::min(start, edit.length - 1));
}

// Redraws the finished field in its row's colours (with the window unscrolled if it was not).
void finish_edit(const FieldEdit& edit) {
  auto& e = editor_state;
  char* buf = e.edit_buf;
  for (int i = 0; i < edit.length; ++i) {
    if (buf[i] == '\n' || buf[i] == '\0') buf[i] = ' ';
  }
  buf[edit.length] = '\0';
  if (edit.view > 0) {
    char* row = current_row();
    if (row && !row_is_empty(row)) std::memcpy(row + field_offset(e.cur_field), buf, edit.length);
    draw_window();
  }
  set_text_position(edit.origin.row, edit.origin.column);
  // The same rows as a full redraw of the window shows swapped.
  const bool swapped = opt_zebra != 0 && current_row_index() % 2 == 1;
  const auto [fg, bg] = field_colours(static_cast<int16_t>(e.cur_field), swapped);
  char copy[FIELD_TEXT_SIZE];
  std::memcpy(copy, buf, edit.length + 1);
  put_text(copy, static_cast<int16_t>(edit.origin.row - 1),
           static_cast<int16_t>(edit.origin.column - 1), fg, bg, std::min(edit.length, edit.width));
}

}  // namespace

void put_char_attr(uint8_t attribute, uint8_t character) {
  // The teletype would ring, step, feed or return on these: show their glyphs instead.
  if (character == 7 || character == 8 || character == 10 || character == 13) {
    bios_write_char_attr(character, attribute, 1);
    uint8_t row = 0;
    uint8_t column = 0;
    bios_get_cursor(row, column);
    if (++column >= SCREEN_COLUMNS) {
      column = 0;
      if (row + 1 < SCREEN_ROWS) ++row;
    }
    bios_set_cursor(row, column);
    return;
  }
  bios_write_char_attr(' ', attribute, 1);
  bios_teletype(character);
}

void delete_char_at(int16_t i) {
  const int length = editor_state.edit_len;
  if (i < 0 || i >= length) return;
  const Picture picture = current_picture(length);
  char* buf = editor_state.edit_buf;
  for (int to = i; to < length;) {
    int from = to + 1;
    while (picture.fixed(from)) ++from;
    buf[to] = buf[from];  // from is at most length, where the terminator stands
    to = from;
  }
}

void insert_blank_at(int16_t i) {
  const int length = editor_state.edit_len;
  if (i < 0 || i >= length) return;
  const Picture picture = current_picture(length);
  char* buf = editor_state.edit_buf;
  int trailing_fixed = 0;
  while (picture.fixed(length - 1 - trailing_fixed)) ++trailing_fixed;
  const int last = length - 1 - trailing_fixed;
  if (last < i) return;
  if (strnlen(buf, length) == static_cast<size_t>(length) && buf[last] != ' ') {
    ring_bell();
    return;
  }
  for (int to = last; to > i;) {
    int from = to - 1;
    while (from > i && picture.fixed(from)) --from;
    buf[to] = buf[from];
    to = from;
  }
  buf[i] = ' ';
}

int16_t edit_field_text(int16_t fg, int16_t bg, int16_t length, char* text, int16_t entry_key) {
  auto& e = editor_state;
  if (entry_key == KEY_BACKSPACE || entry_key == KEY_LEFT) return EDIT_REFUSED;
  if (length <= 0 || length >= FIELD_TEXT_SIZE) return EDIT_REFUSED;  // nothing to edit
  e.edit_len = length;
  text[length] = '\0';

  FieldEdit edit;
  edit.length = length;
  edit.picture = current_picture(length);
  while (edit.picture.fixed(edit.first_editable)) ++edit.first_editable;
  // A picture that fixes every position leaves nothing to type into.
  edit.read_only = e.field_no_edit[e.cur_field] == 1 || edit.first_editable >= length;
  lay_picture(text, edit.picture, length);

  char* buf = e.edit_buf;
  std::memcpy(buf, text, length + 1);
  const bool delete_or_insert = entry_key == KEY_DELETE || entry_key == KEY_INSERT;
  if (delete_or_insert) key_push_back(entry_key);  // acts as the first key read below

  // The cursor stands on the first editable column: the field starts that many columns left.
  for (int i = 0; i < edit.first_editable; ++i) console_out(STEP_BACK);
  edit.origin = text_position();
  if (!edit.read_only && !delete_or_insert) {
    buf[edit.first_editable] = static_cast<char>(typed_byte(entry_key));
  }

  edit.attr = editing_attribute(fg, bg);
  edit.width = static_cast<int16_t>(std::max(e.right_x - e.cur_field_x + 1, 1));
  show_visible_part(edit);
  edit.pos = starting_position(edit, delete_or_insert);
  follow_cursor(edit);

  while (!handle_key(edit, read_key_code())) {
  }
  finish_edit(edit);
  return EDIT_DONE;
}

void edit_current_field(int16_t key) {
  auto& e = editor_state;
  const int field = e.cur_field;
  const int16_t offset = field_offset(field);
  const int16_t length = data_width(field);
  char* row = current_row();
  const bool no_record = !row || row_is_empty(row);

  char text[TEXT_BUFFER_SIZE] = {};
  for (int i = 0; !no_record && i < length && row[offset + i] != '\0'; ++i)
    text[i] = row[offset + i];
  if (length >= 0 && length < TEXT_BUFFER_SIZE) text[length] = '\0';

  if (e.moved == 0 && key != KEY_BACKSPACE) {
    // Back to the field's first editable column, counted afresh from the field's own column.
    e.cursor_col = e.field_x[field];
    skip_picture_prefix();
    place_text_cursor();
  }
  e.field_editing = true;
  e.edit_result = edit_field_text(opt_cur_fg, opt_cur_bg, length, text, key);
  e.field_editing = false;
  if (e.edit_result != EDIT_REFUSED && row) {
    // Typing into a row without a record makes it the empty record first.
    if (no_record) std::memcpy(row, e.blank_record, e.record_len);
    std::memcpy(row + offset, e.edit_buf, length);
  }
  e.moved = e.edit_result == EDIT_REFUSED ? 1 : 0;
}
