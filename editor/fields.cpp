// Moving the cursor between the fields of its row, and what entering and leaving a field runs:
// the application's hooks, the formatting of numbers and the checking of dates.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "window/window.h"

namespace {

// The field that `field_number` names: the first one from index field_number - 1 on that is
// not hidden.
int16_t shown_field_from(int16_t field_number) {
  const auto& e = editor_state;
  int16_t f = static_cast<int16_t>(std::clamp<int>(field_number - 1, 0, FIELD_TABLE_SIZE - 1));
  while (f < e.last_field && e.field_hidden[f] == 1) ++f;
  return f;
}

// Copies field_text back into the cursor's row, never past the field's own characters.
void store_field_text(int16_t field_number) {
  auto& e = editor_state;
  char* row = current_row();
  if (!row) return;
  const int16_t f = shown_field_from(field_number);
  const size_t length = strnlen(e.field_text, sizeof e.field_text);
  const size_t count = std::min(length, static_cast<size_t>(data_width(f)));
  std::memcpy(row + field_offset(f), e.field_text, count);
  if (e.key != KEY_HOME && e.key != KEY_END) {
    const int16_t r = current_row_index();
    draw_rows(0, 0, 0, 0, 0, r, r);
  }
}

void restore_text_position() {
  set_text_position(editor_state.saved_text_pos.row, editor_state.saved_text_pos.column);
}

int16_t shown_field_count() {
  const auto& e = editor_state;
  return static_cast<int16_t>(e.last_field + 1 - e.hidden_count);
}

// The value of two characters of a date, read as a decimal integer after leading blanks.
int date_part(const char* text, int at) {
  const char part[3] = {text[at], text[at + 1], '\0'};
  return std::atoi(part);
}

bool is_leap_year(int year) {
  return year % 4 == 0;
}

const char* date_error(const char* date) {
  if (date[6] == ' ' || date[7] == ' ') return "INVALID YEAR";
  const int month = date_part(date, 0);
  if (month < 1 || month > 12) return "INVALID MONTH";
  const int day = date_part(date, 3);
  if (day < 1 || day > 31) return "INVALID DAY";
  if ((month == 4 || month == 6 || month == 9 || month == 11) && day > 30) return "INVALID DAY";
  if (month == 2 && day > (is_leap_year(date_part(date, 6)) ? 29 : 28)) return "INVALID DAY";
  return nullptr;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal number the text starts with (after blanks), 0 when there is none. strtod alone
// would also read hexadecimal, "inf" and "nan".
double leading_decimal(const char* text) {
  const char* start = text;
  while (std::isspace(static_cast<unsigned char>(*start))) ++start;
  const char* p = start;
  if (*p == '+' || *p == '-') ++p;
  const char* digits = p;
  while (is_digit(*p)) ++p;
  if (*p == '.') ++p;
  while (is_digit(*p)) ++p;
  if (p == digits || (p == digits + 1 && *digits == '.')) return 0;
  if (*p == 'e' || *p == 'E') {
    const char* exponent = p + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    if (is_digit(*exponent)) {
      p = exponent;
      while (is_digit(*p)) ++p;
    }
  }
  char number[FIELD_TEXT_SIZE];
  const size_t length = std::min(static_cast<size_t>(p - start), sizeof number - 1);
  std::memcpy(number, start, length);
  number[length] = '\0';
  return std::strtod(number, nullptr);
}

// Tab past the last field: the columns laid out from the start again, Down pushed back.
void wrap_to_first_field() {
  auto& e = editor_state;
  e.cur_field_ordinal = 1;
  e.first_shown_field = e.leading_hidden;
  layout_columns();
  e.cursor_col = e.field_x[e.cur_field];
  skip_picture_prefix();
  place_text_cursor();
  draw_window();
  key_push_back(KEY_DOWN);
}

// Shift-Tab onto a field left of the window (or from a window of one field): the columns laid out
// again from the field before. False when the bell has ended the move at the first field.
bool scroll_columns_left() {
  auto& e = editor_state;
  --e.first_shown_field;
  --e.cur_field_ordinal;
  if (e.first_shown_field < 0) {
    e.first_shown_field = 0;
    e.cur_field_ordinal = 1;
    layout_columns();
    e.cursor_col = e.field_x[e.cur_field];
    skip_picture_prefix();
    place_text_cursor();
    ring_bell();
    return false;
  }
  const int16_t before = e.first_shown_field;
  while (e.first_shown_field >= 0 && e.field_hidden[e.first_shown_field] == 1) {
    --e.first_shown_field;
  }
  if (e.first_shown_field < 0) {
    e.first_shown_field = before;
    e.cur_field = before;
    e.cur_field_ordinal = 1;
  }
  int16_t wanted = e.first_shown_field;
  layout_columns();
  while (e.first_shown_field != wanted) {
    if (wanted - 1 < 0) {
      e.first_shown_field = e.leading_hidden;
      e.cur_field_ordinal = 1;
      ring_bell();
      layout_columns();
      break;
    }
    e.first_shown_field = --wanted;
    layout_columns();
  }
  e.cursor_col = e.field_x[e.first_shown_field];
  draw_window();
  return true;
}

void finish_field_move() {
  skip_picture_prefix();
  place_text_cursor();
  enter_current_field();
}

bool is_default(field_hook hook) {
  return hook == nullptr || hook == default_field_hook;
}

// Runs a hook on the field's text and stores what a real hook made of it.
void run_hook(field_hook hook, int16_t field_number) {
  auto& e = editor_state;
  e.saved_text_pos = text_position();
  load_field_text(field_number);
  if (!is_default(hook)) {
    hook(e.field_text);
    store_field_text(field_number);
  }
  restore_text_position();
}

}  // namespace

void load_field_text(int16_t field_number) {
  auto& e = editor_state;
  const int16_t f = shown_field_from(field_number);
  char* row = current_row();
  e.field_text[0] = '\0';
  if (!row) return;
  const size_t count = static_cast<size_t>(std::max<int16_t>(data_width(f), 0));
  std::memcpy(e.field_text, row + field_offset(f), count);
  e.field_text[count] = '\0';
  int offset = 0;
  for (int16_t i = 0; i <= e.last_field; ++i) {
    e.field_ptr[i] = row + offset;
    offset += e.field_width[i];
  }
}

void leave_current_field() {
  leave_field(static_cast<int16_t>(editor_state.cur_field + 1));
}

void enter_current_field() {
  enter_field(static_cast<int16_t>(editor_state.cur_field + 1));
}

void enter_field(int16_t field_number) {
  run_hook(field_enter_hook[std::clamp<int>(field_number - 1, 0, FIELD_TABLE_SIZE - 1)],
           field_number);
}

void leave_field(int16_t field_number) {
  auto& e = editor_state;
  run_hook(field_leave_hook[std::clamp<int>(field_number - 1, 0, FIELD_TABLE_SIZE - 1)],
           field_number);
  const int16_t type = e.field_defs[e.cur_field].type;
  if (type == 'n' || type == 'N') {
    format_number(e.field_text);
    store_field_text(field_number);
  } else if (type == 'd' || type == 'D') {
    check_date(e.field_text);
    store_field_text(field_number);
  }
}

void format_number(char* text) {
  const field_def& def = editor_state.field_defs[editor_state.cur_field];
  if (data_width(editor_state.cur_field) <= 0) return;  // holds no number, so none is cut
  const double value = leading_decimal(text);
  char formatted[FIELD_TEXT_SIZE];
  const int length =
      std::snprintf(formatted, sizeof formatted, "%*.*f", def.width, def.decimals, value);
  // Cut to the field it would be another number: the text stays as it was, and the bell rings.
  if (length > data_width(editor_state.cur_field)) {
    ring_bell();
    return;
  }
  std::memcpy(text, formatted, std::strlen(formatted) + 1);
}

int16_t check_date(char* text) {
  const size_t length = strnlen(text, FIELD_TEXT_SIZE);
  if (length == 0) return 0;
  char date[9] = "        ";
  std::memcpy(date, text, std::min<size_t>(length, 8));
  if (std::strcmp(date, "  /  /  ") == 0 || std::strcmp(date, "        ") == 0) return 0;
  const char* message = date_error(date);
  if (!message) return 0;
  show_field_error(message);
  undo_move_key();
  return -1;
}

void undo_move_key() {
  switch (editor_state.key) {
    case KEY_UP:
      key_push_back(KEY_DOWN);
      break;
    case KEY_DOWN:
      key_push_back(KEY_UP);
      break;
    case KEY_TAB:
      key_push_back(KEY_SHIFT_TAB);
      break;
    case KEY_SHIFT_TAB:
      key_push_back(KEY_TAB);
      break;
    default:
      break;
  }
}

void show_field_error(const char* message) {
  error_popup(message);
}

void skip_picture_prefix() {
  const char* picture = field_picture[editor_state.cur_field];
  for (const char* p = picture ? picture : ""; *p != '\0' && *p != ' '; ++p) {
    ++editor_state.cursor_col;
  }
}

void field_right() {
  auto& e = editor_state;
  e.moved = 1;
  leave_current_field();
  int16_t f = static_cast<int16_t>(e.cur_field + 1);
  while (f <= e.last_field && e.field_hidden[f] == 1) ++f;
  if (f > e.last_field) {
    f = 0;
    while (f < e.last_field && e.field_hidden[f] == 1) ++f;
  }
  e.cur_field = f;
  ++e.cur_field_ordinal;
  const bool wrap = e.cur_field_ordinal > shown_field_count();
  if (f > e.last_whole_field) {
    if (wrap) {
      wrap_to_first_field();
      return;
    }
    ++e.first_shown_field;
    layout_columns();
    e.cursor_col = e.field_x[e.cur_field];
    draw_window();
  } else if (wrap) {
    wrap_to_first_field();
    enter_current_field();
    return;
  } else {
    e.cursor_col = e.field_x[e.cur_field];
  }
  finish_field_move();
}

void field_left() {
  auto& e = editor_state;
  e.moved = 1;
  leave_current_field();
  const int16_t from_field = static_cast<int16_t>(e.cur_field);
  int16_t f = static_cast<int16_t>(from_field - 1);
  while (f >= 0 && e.field_hidden[f] == 1) --f;
  e.cur_field = f < 0 ? from_field : f;
  if (static_cast<int16_t>(e.cur_field) < e.first_shown_field ||
      e.first_shown_field == e.last_shown_field) {
    if (!scroll_columns_left()) return;
  } else {
    if (--e.cur_field_ordinal <= 0) {
      ring_bell();
      e.cur_field_ordinal = 1;
    }
    e.cursor_col = e.field_x[e.cur_field];
  }
  finish_field_move();
}
