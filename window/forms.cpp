// Input forms on the active window: fixed-length fields edited in place, finished with Enter or
// left with Esc.
#include <array>
#include <cstring>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/scan_codes.h"
#include "platform/video.h"
#include "window/kit_internal.h"
#include "window/window.h"

using window_detail::put_cell;

namespace {

constexpr int MAX_FIELDS = 16;
constexpr int MAX_FIELD_LENGTH = SCREEN_COLUMNS;  // one screen row

// What bios_read_key returns: the scan code in the high byte, the character in the low byte.
constexpr uint8_t CHAR_BACKSPACE = 8;
constexpr uint8_t CHAR_TAB = 9;
constexpr uint8_t CHAR_ENTER = 13;
constexpr uint8_t CHAR_ESC = 27;
using pc::SCAN_TAB;  // with character 0: Shift-Tab
constexpr uint8_t SCAN_HOME = pc::scans_of(pc::NamedKey::HOME).plain;
constexpr uint8_t SCAN_UP = pc::scans_of(pc::NamedKey::UP).plain;
constexpr uint8_t SCAN_LEFT = pc::scans_of(pc::NamedKey::LEFT).plain;
constexpr uint8_t SCAN_RIGHT = pc::scans_of(pc::NamedKey::RIGHT).plain;
constexpr uint8_t SCAN_END = pc::scans_of(pc::NamedKey::END).plain;
constexpr uint8_t SCAN_DOWN = pc::scans_of(pc::NamedKey::DOWN).plain;
constexpr uint8_t SCAN_DELETE = pc::scans_of(pc::NamedKey::DELETE).plain;

struct FormField {
  int16_t row = 0;  // screen position of the first character
  int16_t column = 0;
  char* buffer = nullptr;  // the caller's buffer: length characters and a terminator
  int16_t length = 0;      // positions: the format's length
  char conversion = 0;
  field_validator validate = nullptr;
  char text[MAX_FIELD_LENGTH + 1] = {};      // what is being edited, always `length` characters
  char original[MAX_FIELD_LENGTH + 1] = {};  // the buffer's bytes before the form
};

struct FormState {
  uint8_t field_attribute = 0x70;
  std::array<FormField, MAX_FIELDS> fields{};
  int16_t count = 0;
};
FormState form;

char convert(const FormField& field, char c) {
  if (field.conversion == 'U' && c >= 'a' && c <= 'z') {
    return static_cast<char>(c - 'a' + 'A');
  }
  return c;
}

// "*" takes every printable character; so does any format character the kit does not know.
// The PC shows a glyph for every character from 80h to FEh.
bool printable(uint8_t c) {
  return (c >= 0x20 && c < 0x7F) || (c >= 0x80 && c < 0xFF);
}

void draw_field(const FormField& field) {
  for (int i = 0; i < field.length; ++i) {
    put_cell(field.row, field.column + i, static_cast<uint8_t>(field.text[i]),
             form.field_attribute);
  }
}

void place_cursor(const FormField& field, int position) {
  set_text_position(field.row + 1, field.column + position + 1);
}

void delete_at(FormField& field, int position) {
  std::memmove(field.text + position, field.text + position + 1, field.length - position - 1);
  field.text[field.length - 1] = ' ';
}

int end_position(const FormField& field) {
  int end = field.length;
  while (end > 0 && field.text[end - 1] == ' ') --end;
  return end < field.length ? end : field.length - 1;
}

// Where the cursor goes for an extended key; -1 when the key is not one of the field's.
int move_for_key(FormField& field, int position, uint8_t scan) {
  switch (scan) {
    case SCAN_LEFT:
      return position > 0 ? position - 1 : 0;
    case SCAN_RIGHT:
      return position + 1 < field.length ? position + 1 : position;
    case SCAN_HOME:
      return 0;
    case SCAN_END:
      return end_position(field);
    case SCAN_DELETE:
      delete_at(field, position);
      return position;
    default:
      return -1;
  }
}

// Runs the fields' validation functions on their texts; the first field that refuses, or -1.
int refused_field() {
  for (int i = 0; i < form.count; ++i) {
    FormField& field = form.fields[i];
    if (field.validate && field.validate(field.text) != 0) return i;
  }
  return -1;
}

void finish(bool completed) {
  for (int i = 0; i < form.count; ++i) {
    FormField& field = form.fields[i];
    if (completed) {
      std::memcpy(field.buffer, field.text, field.length + 1);
    } else {
      std::memcpy(field.buffer, field.original, field.length + 1);
    }
  }
  form.count = 0;
}

}  // namespace

namespace window_detail {
void reset_form() {
  form = FormState{};
}
}  // namespace window_detail

void begin_form(uint8_t field_attribute, uint8_t /*text_attribute*/) {
  form.count = 0;
  form.field_attribute = field_attribute;
}

void define_input_field(int16_t row, int16_t column, char* buffer, const char* format,
                        char conversion, int16_t mode, field_validator validate,
                        int16_t /*help_code*/) {
  const size_t length = std::strlen(format);
  if (form.count == MAX_FIELDS || length == 0 || length > MAX_FIELD_LENGTH) return;
  window_detail::Rect inside;
  if (!window_detail::active_inside(inside)) inside = {};
  FormField& field = form.fields[form.count++];
  field.row = static_cast<int16_t>(inside.top + row);
  field.column = static_cast<int16_t>(inside.left + column);
  field.buffer = buffer;
  field.length = static_cast<int16_t>(length);
  field.conversion = conversion;
  field.validate = validate;
  std::memcpy(field.original, buffer, length + 1);
  std::memset(field.text, ' ', length);
  field.text[length] = '\0';
  if (mode == 1) {
    for (size_t i = 0; i < length && buffer[i] != '\0'; ++i) {
      field.text[i] = convert(field, buffer[i]);
    }
  }
  draw_field(field);
}

namespace {

// Applies a key that neither ends the form nor changes the field: editing and cursor keys.
void edit_field(FormField& field, int& position, uint8_t character, uint8_t scan) {
  if (keystroke_is_extended(character, scan)) {
    const int moved = move_for_key(field, position, scan);
    if (moved >= 0) position = moved;
  } else if (character == CHAR_BACKSPACE) {
    if (position > 0) delete_at(field, --position);
  } else if (printable(character)) {
    field.text[position] = convert(field, static_cast<char>(character));
    if (position + 1 < field.length) ++position;
  }
  draw_field(field);
}

// The field a key moves to: Tab and Down the next, Shift-Tab and Up the previous, or -1.
int field_for_key(int current, uint8_t character, uint8_t scan) {
  const bool extended = keystroke_is_extended(character, scan);
  if (character == CHAR_TAB || (extended && scan == SCAN_DOWN)) return (current + 1) % form.count;
  if (extended && (scan == SCAN_UP || scan == SCAN_TAB)) {
    return (current + form.count - 1) % form.count;
  }
  return -1;
}

}  // namespace

int16_t read_form() {
  const TextPosition cursor = text_position();
  int current = 0;
  int position = 0;
  for (;;) {
    if (form.count > 0) place_cursor(form.fields[current], position);
    const uint16_t key = bios_read_key();
    const uint8_t character = key & 0xFF;
    const uint8_t scan = key >> 8;
    int16_t result = -1;
    if (character == CHAR_ESC) {
      result = 1;
    } else if (character == CHAR_ENTER) {
      const int refused = refused_field();
      if (refused < 0) {
        result = 0;
      } else {
        console_out(7);
        current = refused;
        position = 0;
      }
    } else if (form.count > 0) {
      const int next = field_for_key(current, character, scan);
      if (next >= 0) {
        current = next;
        position = 0;
      } else {
        edit_field(form.fields[current], position, character, scan);
      }
    }
    if (result >= 0) {
      finish(result == 0);
      set_text_position(cursor.row, cursor.column);
      return result;
    }
  }
}
