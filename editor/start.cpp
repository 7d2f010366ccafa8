// The editor's entry: the rectangle and the column table checked, the buffers allocated, the
// record file opened (or created with one empty record), the first window shown, the key loop run.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/video.h"

namespace {

constexpr int16_t MONO_VIDEO_MODE = 7;
constexpr char DATE_PICTURE[] = "  /  /  ";
constexpr int16_t DATE_WIDTH = sizeof DATE_PICTURE - 1;
constexpr int16_t LARGEST_NAME_OR_WIDTH = 255;  // width + 1 and name length + 1 may not pass it
constexpr uint8_t DOUBLE_RULE = 0xCD;

int16_t fail(int16_t error) {
  editor_state.error_no = error;
  return -1;
}

int16_t fail_and_release(int16_t error) {
  free_editor_buffers();
  return fail(error);
}

int16_t check_rectangle(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  if (top < 0) return ERR_ROW_BELOW_0;
  if (left < 0) return ERR_COL_BELOW_0;
  if (bottom > 23) return ERR_ROW_ABOVE_23;
  if (right > 79) return ERR_COL_ABOVE_79;
  if (bottom - top < 5) return ERR_WINDOW_TOO_SMALL;
  return -1;
}

void store_geometry(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t mode) {
  auto& e = editor_state;
  e.screen_seg = get_video_mode() == MONO_VIDEO_MODE ? MONO_TEXT_SEGMENT : COLOUR_TEXT_SEGMENT;
  e.top_row = top;
  e.left_x = static_cast<int16_t>(left + 1);
  e.bottom_row = bottom;
  e.right_x = static_cast<int16_t>(right - 1);
  e.window_rows = static_cast<uint16_t>(bottom - top - e.header_rows);
  e.edit_allowed = opt_edit;
  e.frame_fg = opt_frame_fg;
  for (int i = 0; i < FIELD_TABLE_SIZE; ++i) {
    e.field_hidden[i] = 0;
    e.field_no_edit[i] = 0;
    e.field_fg[i] = 15;
    e.field_bg[i] = 4;
  }
  e.enter_mode = mode;
  e.max_records = static_cast<int16_t>(opt_max_records & 0xFFFF);
  e.first_shown_field = 0;
  e.cur_field = 0;
  if (e.mono_flag == 'm' || e.mono_flag == 'M') opt_zebra = 0;
}

bool allocate_screens() {
  auto& e = editor_state;
  e.entry_screen = static_cast<uint8_t*>(mem_alloc(SCREEN_BUFFER_SIZE));
  if (!e.entry_screen) return false;
  e.popup_screen = static_cast<uint8_t*>(mem_alloc(SCREEN_BUFFER_SIZE));
  return e.popup_screen != nullptr;
}

bool allocate_field_names() {
  for (auto& name : editor_state.field_name) {
    name = static_cast<char*>(mem_alloc(FIELD_NAME_SIZE));
    if (!name) return false;
    name[0] = '\0';
  }
  return true;
}

// Takes entry n of the table into the field arrays; an error number, or -1 when it is taken.
int16_t take_field(int16_t n) {
  auto& e = editor_state;
  const field_def& def = e.field_defs[n];
  const bool date = def.type == 'd' || def.type == 'D';
  if (date) field_picture[n] = DATE_PICTURE;
  const size_t name_length = strnlen(def.name, sizeof def.name);
  std::memcpy(e.field_name[n], def.name, name_length);
  e.field_name[n][name_length] = '\0';
  e.field_width[n] = def.width;
  if (def.width + 1 > LARGEST_NAME_OR_WIDTH) return ERR_FIELD_TOO_LONG;
  // A negative width would make the record shorter than its fields.
  if (def.width < 0) return ERR_NEGATIVE_FIELD_LENGTH;
  if (static_cast<int>(name_length) + 1 > LARGEST_NAME_OR_WIDTH) return ERR_FIELD_TOO_LONG;
  // The date check reads MM/DD/YY from the field's first 8 characters.
  if (date && def.width < DATE_WIDTH) return ERR_NARROW_DATE_FIELD;
  if (opt_comma == 1) ++e.field_width[n];
  e.record_len = static_cast<int16_t>(e.record_len + e.field_width[n]);
  e.display_width = static_cast<int16_t>(e.display_width + column_width(n) + 1);
  const bool default_colours = def.fg == 0 && def.bg == 0;
  e.field_fg[n] = default_colours ? 15 : def.fg;
  e.field_bg[n] = default_colours ? 4 : def.bg;
  e.field_hidden[n] = def.hidden;
  e.field_no_edit[n] = def.no_edit;
  if (def.hidden == 1) ++e.hidden_count;
  return -1;
}

// Steps through the table to its first unnamed entry; an error number, or -1.
int16_t read_field_table() {
  auto& e = editor_state;
  e.display_width = 0;
  e.record_len = 0;
  e.hidden_count = 0;
  e.leading_hidden = 0;
  int16_t n = 0;
  for (;; ++n) {
    if (n == FIELD_TABLE_SIZE - 1 && e.field_defs[n].name[0] != '\0') return ERR_TOO_MANY_FIELDS;
    if (e.field_defs[n].name[0] == '\0') break;
    const int16_t error = take_field(n);
    if (error >= 0) return error;
  }
  e.last_field = static_cast<int16_t>(n - 1);
  if (opt_comma == 1 && n > 0) --e.record_len;
  if (e.edit_allowed != 1) std::fill(std::begin(e.field_no_edit), std::end(e.field_no_edit), 1);
  e.record_len = static_cast<int16_t>(e.record_len + e.line_end_len);
  if (e.record_len > MAX_RECORD_LEN) return ERR_RECORD_TOO_LONG;
  e.cur_field_ordinal = 1;
  while (e.leading_hidden <= e.last_field && e.field_hidden[e.leading_hidden] == 1) {
    ++e.leading_hidden;
  }
  if (e.leading_hidden > e.last_field) return ERR_NO_SHOWN_FIELD;
  return -1;
}

void build_templates() {
  auto& e = editor_state;
  std::memcpy(e.line_end, "\r\n", 3);
  const size_t length = static_cast<size_t>(std::max(e.record_len, e.display_width)) + 1;
  std::memset(e.space_record, ' ', length);
  e.space_record[length] = '\0';
  std::memcpy(e.build_buf, e.space_record, length + 1);
  if (opt_comma == 1) {
    char* at = e.build_buf;
    for (int16_t i = 0; i <= e.last_field; ++i) {
      at += data_width(i);
      *at++ = ',';
    }
  }
  for (int16_t i = 0; i <= e.last_field; ++i) {
    const char* picture = field_picture[i] ? field_picture[i] : "";
    const size_t count = std::min(std::strlen(picture), static_cast<size_t>(data_width(i)));
    std::memcpy(e.build_buf + field_offset(i), picture, count);
  }
  std::memcpy(e.blank_record, e.build_buf, length + 1);
  std::memset(e.rule_line, DOUBLE_RULE, RULE_LINE_SIZE - 1);
  e.rule_line[RULE_LINE_SIZE - 1] = '\0';
}

bool allocate_rows() {
  auto& e = editor_state;
  const size_t size = static_cast<size_t>(e.record_len) + 1;
  for (int i = 0; i < ROW_BUFFER_COUNT; ++i) {
    e.sa[i] = static_cast<char*>(mem_alloc(size));
    if (!e.sa[i]) {
      ring_bell();
      char message[64];
      std::snprintf(message, sizeof message, "x=%d in allocating memory to sa[] structure", i);
      console_print(message);
      return false;
    }
    std::memset(e.sa[i], 0, size);
  }
  return true;
}

// One empty record, the data part of blank_record and CR LF, written where `file` stands.
bool write_empty_record(DosFile* file) {
  auto& e = editor_state;
  const size_t data = static_cast<size_t>(e.record_len - e.line_end_len);
  const bool written = file_write(e.blank_record, data, file) == data;
  return file_write(e.line_end, 2, file) == 2 && written;
}

// A new file of one empty record, made only where nothing (not even a link) has the name.
bool create_record_file() {
  DosFile* file = file_open(editor_state.file_path, "wbx");
  if (!file) return false;
  const bool written = write_empty_record(file);
  return file_close(file) == 0 && written;
}

// A file shorter than one record keeps its bytes as the start of its record, which the rest of
// the empty record completes; a CR LF (or a lone CR) at its end is taken as the line end. Bytes
// one more than the data part fill a second record, so that none is lost.
bool complete_short_file(int64_t length) {
  auto& e = editor_state;
  const size_t width = static_cast<size_t>(e.record_len - e.line_end_len);
  std::string bytes(static_cast<size_t>(length), '\0');
  if (file_seek(e.rec_file, 0, SEEK_SET) != 0 ||
      file_read(bytes.data(), bytes.size(), e.rec_file) != bytes.size()) {
    return false;
  }
  size_t kept = bytes.size();
  if (bytes.ends_with("\r\n")) {
    kept -= 2;
  } else if (kept == width + 1 && bytes.back() == '\r') {
    kept -= 1;
  }
  std::string rest;
  if (kept <= width) {
    rest.assign(e.blank_record + kept, e.blank_record + width);
    rest += "\r\n";
  } else {
    rest = "\r\n" + bytes.substr(width) + std::string(e.blank_record + 1, width - 1) + "\r\n";
    kept = width;
  }
  if (file_seek(e.rec_file, static_cast<int64_t>(kept), SEEK_SET) != 0) return false;
  if (file_write(rest.data(), rest.size(), e.rec_file) != rest.size()) return false;
  if (file_flush(e.rec_file) != 0) return false;
  file_rewind(e.rec_file);
  return true;
}

// Opens the record file "r+b", creating it with one empty record when it is missing; an empty or
// short file is completed to a record. A file that cannot be opened for writing is never
// replaced.
bool open_record_file() {
  auto& e = editor_state;
  e.rec_file = file_open(e.file_path, "r+b");
  if (!e.rec_file) {
    if (file_last_error() != ENOENT || !create_record_file()) return false;
    e.rec_file = file_open(e.file_path, "r+b");
    return e.rec_file != nullptr;
  }
  const int64_t length = file_length(e.rec_file);
  if (length >= e.record_len) return true;
  if (length >= 0 && complete_short_file(length)) return true;
  file_close(e.rec_file);
  e.rec_file = nullptr;
  return false;
}

// What edit_file needs before the first window: buffers, table, templates, rows and the file;
// an error number, or -1.
int16_t prepare(const char* file_name) {
  auto& e = editor_state;
  if (!allocate_screens()) return ERR_NO_MEMORY;
  save_entry_screen();
  if (std::strlen(file_name) >= sizeof e.file_path) return ERR_CREATING_FILE;
  std::strcpy(e.file_path, file_name);
  if (!allocate_field_names()) return ERR_NO_MEMORY;
  const int16_t table_error = read_field_table();
  if (table_error >= 0) return table_error;
  layout_columns();
  build_templates();
  if (!allocate_rows()) return ERR_NO_MEMORY;
  if (!open_record_file()) return ERR_CREATING_FILE;
  return -1;
}

}  // namespace

int16_t edit_file(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t mode,
                  const char* file_name, const field_def (&table)[FIELD_TABLE_SIZE]) {
  auto& e = editor_state;
  e.header_rows = 4;
  e.line_end_len = 2;
  std::memcpy(e.field_defs, table, sizeof e.field_defs);
  e.moved = 0;
  const int16_t rectangle_error = check_rectangle(top, left, bottom, right);
  if (rectangle_error >= 0) return fail(rectangle_error);
  store_geometry(top, left, bottom, right, mode);
  const TextPosition entry_position = text_position();

  const int16_t error = prepare(file_name);
  if (error >= 0) return fail_and_release(error);

  e.cur_record = 1;
  e.write_index = 0;
  e.window_first_record = 1;
  file_seek(e.rec_file, 0, SEEK_CUR);
  if (!measure_file()) {
    file_close(e.rec_file);
    e.rec_file = nullptr;
    return fail_and_release(ERR_TOO_MANY_RECORDS);
  }
  draw_headings(0);
  load_window();
  draw_frame(top, left, bottom, right);
  key_loop();
  set_text_position(entry_position.row, entry_position.column);
  free_editor_buffers();
  return 0;
}
