// What the editor's own files share: the key codes, field geometry, the cursor's row, row tests,
// record positions, the redraws, the reading of a key and the operations of every editor file.
// The application sees only editor/editor.h.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/editor.h"
#include "platform/scan_codes.h"

inline constexpr uint8_t CTRL_Z = 26;
inline constexpr uint8_t BELL = 7;
inline constexpr int FIELD_NAME_SIZE = 260;
inline constexpr int SCREEN_BUFFER_SIZE = 4005;

// Key codes. A key that arrives with a character code (typed or pasted, whatever its value) is
// that code, 1 to 255; an extended key (character code 0) is EXTENDED_KEY + 128 + its second
// code. So no character is ever taken for a command, and a pushed-back key keeps which it was.
inline constexpr int16_t EXTENDED_KEY = 0x400;
inline constexpr int16_t EXTENDED_KEY_OFFSET = 128;
constexpr int16_t extended_key(uint8_t scan) {
  return static_cast<int16_t>(EXTENDED_KEY + EXTENDED_KEY_OFFSET + scan);
}
constexpr int16_t extended_key(pc::NamedKey key) {
  return extended_key(pc::scans_of(key).plain);
}
enum editor_key : int16_t {
  KEY_CTRL_TAB = 2,
  KEY_CTRL_D = 4,
  KEY_BACKSPACE = 8,
  KEY_TAB = 9,
  KEY_LINE_FEED = 10,
  KEY_ENTER = 13,
  KEY_CTRL_Z = 26,
  KEY_ESC = 27,
  KEY_SHIFT_TAB = extended_key(pc::SCAN_TAB),
  KEY_F1 = extended_key(pc::NamedKey::F1),
  KEY_F2 = extended_key(pc::NamedKey::F2),
  KEY_F9 = extended_key(pc::NamedKey::F9),
  KEY_F10 = extended_key(pc::NamedKey::F10),
  KEY_HOME = extended_key(pc::NamedKey::HOME),
  KEY_UP = extended_key(pc::NamedKey::UP),
  KEY_PGUP = extended_key(pc::NamedKey::PGUP),
  KEY_LEFT = extended_key(pc::NamedKey::LEFT),
  KEY_RIGHT = extended_key(pc::NamedKey::RIGHT),
  KEY_END = extended_key(pc::NamedKey::END),
  KEY_DOWN = extended_key(pc::NamedKey::DOWN),
  KEY_PGDN = extended_key(pc::NamedKey::PGDN),
  KEY_INSERT = extended_key(pc::NamedKey::INSERT),
  KEY_DELETE = extended_key(pc::NamedKey::DELETE),
  KEY_CTRL_END = extended_key(pc::scans_of(pc::NamedKey::END).ctrl),
  KEY_CTRL_HOME = extended_key(pc::scans_of(pc::NamedKey::HOME).ctrl),
};

// --- tables, layout and screen copies ---
int16_t column_width(int16_t field);  // larger of the data width and the name's length
void layout_columns();
void free_editor_buffers();
void save_entry_screen();
void restore_entry_screen();
void save_popup_screen();
void restore_popup_screen();
int16_t get_video_mode();

// --- drawing ---
void put_text(char* text, int16_t row, int16_t column, int16_t fg, int16_t bg, int16_t length);
void draw_frame(int16_t top, int16_t left, int16_t bottom, int16_t right);
void draw_headings(int16_t scroll);
void draw_rows(int16_t scroll, int16_t length, int16_t edit_field, int16_t edit_row,
               int16_t edit_origin, int16_t first_row, int16_t last_row);
void draw_counter();
// The status line's text and the counter.
void draw_status_line();
// `text` over the status line, in its colours, until draw_status_line.
void show_on_status_line(const char* text);

// --- writing, saving, printing ---
// Writes row i to its own record (record window_first_record + i, positioned here, so callers
// never position the stream for it; with opt_no_seek wherever the stream stands), or skips it;
// adds 1 to write_index. 0, or -1 when the write failed.
int16_t write_row(int16_t row);
// The row as write_row writes it (CR LF put at its end), or nullptr when write_row skips it.
char* row_to_write(int16_t row);
// No record, or a blank one: what a save may leave out when it is the last.
bool blank_record_bytes(const char* record);

// How rewrite_record_file makes the new file: the open file's records in order, a window row in
// place of its record (or after the last one) where write_row would write it, then any partial
// record after the last whole one as it was.
struct RecordFileAnew {
  uint32_t skip_first = 0;  // the skip_count records from skip_first on are left out
  uint32_t skip_count = 0;
  int64_t rows_last = -1;               // window rows 0 to rows_last stand in for their records
  bool drop_blank_last = false;         // a blank or empty last record with nothing after it goes
  uint32_t drop_before_tail = 0;        // or, this one, when it is blank with a partial one after
  bool keep_one = false;                // a file left with no record gets one empty record
  uint32_t window_from = 0;             // records of the new file from this one on are copied
  std::vector<char>* window = nullptr;  // into window_rows rows of record_len bytes
  uint32_t records = 0;                 // the records written
};
// Writes the record file anew beside itself, read through the open stream (so it works when the
// file was removed or replaced meanwhile), and puts it in the file's place with one rename: true
// with rec_file, record_count and file_length the new file's, false with nothing changed.
bool rewrite_record_file(RecordFileAnew& how);
// Saves the window and reopens the file: 0, or -1 after showing the failure in the error pop-up
// (the file then stays open and the editor stays).
int16_t save_and_reopen();
// Whether the save would change the file: false only when every row stands as its record.
bool save_would_change_file();
void print_records(DosFile* stream);

// --- moving between fields ---
void field_right();
void field_left();
void enter_field(int16_t field_number);  // from 1
void leave_field(int16_t field_number);
void load_field_text(int16_t field_number);
void skip_picture_prefix();
void format_number(char* text);
int16_t check_date(char* text);  // 0 passed, -1 refused (the message shown, the move undone)
void undo_move_key();
void show_field_error(const char* message);

// --- paging ---
void load_window();
void normalise_row(char* row);
void record_up();
void record_down();
void page_up();
void page_down();
void first_record();
void last_record();
void write_back_window();
void append_blank_record();

// --- the key loop ---
void key_loop();

// --- field text editing ---
void edit_current_field(int16_t key);
int16_t edit_field_text(int16_t fg, int16_t bg, int16_t length, char* text, int16_t entry_key);
void delete_char_at(int16_t i);
void insert_blank_at(int16_t i);
void put_char_attr(uint8_t attribute, uint8_t character);

// --- row deletion and help ---
void delete_rows();
void show_help();

// A field's data width: field_width without the comma that opt_comma adds.
int16_t data_width(int16_t field);
// Where field `field` starts in a row: the sum of field_width of the fields before it.
int16_t field_offset(int16_t field);
// The cursor's row index in the window (cur_screen_row - first_data_row()), kept inside it.
int16_t current_row_index();
// The screen row (1-based) of the first data row.
int16_t first_data_row();
// The row buffer under the cursor.
char* current_row();
// Puts the text cursor on (cur_screen_row, cursor_col + 1).
void place_text_cursor();

// leave_field and enter_field for the current field (field number cur_field + 1).
void leave_current_field();
void enter_current_field();
// Every data row, unscrolled and with no field being edited; then the counter.
void draw_all_rows();
// The heading lines, the status line and every data row.
void draw_window();
// One key as the editor reads it (see editor_key), Tab with Ctrl held as 2; a pushed-back key
// as it was pushed.
int16_t read_key_code();
// The byte a key types into a field: its character code, or 128 + an extended key's second code
// (F2 types 188); -1 for an extended key whose 128 + second code passes 255: it types nothing.
int16_t typed_byte(int16_t key);
int16_t ctrl_held();  // 1 when a Ctrl key is held, else -3

// The data part equals blank_record's or space_record's.
bool row_is_blank(const char* row);

// Offset of record `record` (from 1), always computed in 64 bits.
int64_t record_offset(uint32_t record);
// Positions rec_file at the start of `record`: 0, or -1.
int seek_record(uint32_t record);
// Sets file_length and record_count from the open file; false when the count would not fit the
// 32-bit record numbers (record_count is then held at its largest value).
bool measure_file();

// The attribute of a colour pair, background * 16 + foreground, low 8 bits.
uint8_t colour_attribute(int16_t fg, int16_t bg);
struct ColourPair {
  int16_t fg;
  int16_t bg;
};
// A field's colours on a data row. On a swapped zebra row foreground and background change
// places, and the background keeps only the foreground's low three bits: a background of 8 or
// more would set the attribute's blink bit.
ColourPair field_colours(int16_t field, bool swapped);
void ring_bell();
