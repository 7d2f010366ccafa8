// The record file editor's public face: the column table, the option words and per-field tables
// the application sets, the error messages, the paging call's buffers, the editor state and the
// two entry points. A record file is a sequence of fixed-length records: the fields in table order
// (with opt_comma a "," after every field but the last), then CR LF; record r (from 1) starts at
// byte (r - 1) * record_len. The editor's own files share editor/editor_internal.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.h"

struct DosFile;

inline constexpr int FIELD_TABLE_SIZE = 35;  // entries of a column table; the last must be unnamed
inline constexpr int MAX_RECORD_LEN = 1000;  // bytes of a record, CR LF included
inline constexpr int ROW_BUFFER_COUNT = 26;
inline constexpr int FIELD_TEXT_SIZE = 260;
inline constexpr int RULE_LINE_SIZE = 259;
// Room for max(record_len, display_width) + 1: 34 columns of at most 255 characters and a
// separator.
inline constexpr int TEMPLATE_SIZE = 34 * 256 + 2;
inline constexpr int16_t KEY_END_LOOP = 254;  // `key` value that ends the key loop
inline constexpr int16_t EDIT_DONE = 0;
inline constexpr int16_t EDIT_REFUSED = 7;

// One column of the record, as the application describes it.
struct field_def {
  char name[26];  // heading, NUL-terminated; an empty name ends the list of fields
  int16_t width;  // characters in the record (at most 254)
  int16_t fg;     // colours of the field's cells; 0 and 0 mean 15 on 4
  int16_t bg;
  int16_t hidden;    // 1: stored but never shown, visited or edited
  int16_t no_edit;   // 1: shown read-only, headed "NO EDIT"
  int16_t type;      // 'C' text, 'N'/'n' numeric, 'D'/'d' date (MM/DD/YY), anything else text
  int16_t decimals;  // digits after the point of a numeric field
};

// Per-field hooks, called with the field's text (a writable 260-byte buffer, NUL-terminated).
using field_hook = void (*)(char* text);
// The one shared do-nothing hook: a hook equal to it is a default one.
void default_field_hook(char* text);

// The option words, set by the application before edit_file.
struct editor_option_words {
  int16_t opt_no_seek = 0;     // non-zero: no repositioning of the file before reads and writes
  int16_t opt_skip_blank = 0;  // 1: blank rows are not written; no moving past a blank last row
  int16_t opt_comma = 0;       // 1: a "," after every field but the last
  int16_t opt_edit = 1;        // 1: editing allowed; anything else: all read-only, no Ctrl-D
  int16_t opt_cur_fg = 0;      // colours of the field being edited
  int16_t opt_cur_bg = 7;
  uint32_t opt_max_records = 0;  // low word above 0: Down and PgDn stop at that record
  int16_t opt_frame_fg = 0;      // colours of the frame, separators, headings and status line
  int16_t opt_frame_bg = 7;
  int16_t opt_zebra = 1;  // 1: every second data row has its colours swapped
};

// The application's tables: hooks and pictures per field, the paging call for F9.
struct editor_application_tables {
  field_hook field_enter_hook[FIELD_TABLE_SIZE];
  field_hook field_leave_hook[FIELD_TABLE_SIZE];
  const char* field_picture[FIELD_TABLE_SIZE];  // laid into new records at the field's start
  void (*page_call)();  // run by F9 after the dial_ buffers are filled; nullptr: nothing
  editor_application_tables();
};

extern editor_option_words editor_options;
extern editor_application_tables editor_tables;

inline int16_t& opt_no_seek = editor_options.opt_no_seek;
inline int16_t& opt_skip_blank = editor_options.opt_skip_blank;
inline int16_t& opt_comma = editor_options.opt_comma;
inline int16_t& opt_edit = editor_options.opt_edit;
inline int16_t& opt_cur_fg = editor_options.opt_cur_fg;
inline int16_t& opt_cur_bg = editor_options.opt_cur_bg;
inline uint32_t& opt_max_records = editor_options.opt_max_records;
inline int16_t& opt_frame_fg = editor_options.opt_frame_fg;
inline int16_t& opt_frame_bg = editor_options.opt_frame_bg;
inline int16_t& opt_zebra = editor_options.opt_zebra;
inline auto& field_enter_hook = editor_tables.field_enter_hook;
inline auto& field_leave_hook = editor_tables.field_leave_hook;
inline auto& field_picture = editor_tables.field_picture;

// Error numbers, left in editor_state.error_no by a failed edit_file.
enum editor_error : int16_t {
  ERR_RECORD_TOO_LONG = 0,
  ERR_ROW_BELOW_0 = 1,
  ERR_ROW_ABOVE_23 = 2,
  ERR_COL_BELOW_0 = 3,
  ERR_COL_ABOVE_79 = 4,
  ERR_NO_MEMORY = 5,
  ERR_TOO_MANY_FIELDS = 6,
  ERR_FIELD_TOO_LONG = 7,
  ERR_CREATING_FILE = 8,
  ERR_WINDOW_TOO_SMALL = 9,
  ERR_TOO_MANY_RECORDS = 10,   // the record count does not fit the 32-bit record numbers
  ERR_NO_SHOWN_FIELD = 11,     // the table has no field, or every field is hidden
  ERR_NARROW_DATE_FIELD = 12,  // a date field cannot hold MM/DD/YY
  ERR_NEGATIVE_FIELD_LENGTH = 13,
};
inline constexpr int EDITOR_ERROR_COUNT = 14;
extern const char* const editor_error_text[EDITOR_ERROR_COUNT];

// The paging call's hand-over buffers: fixed width, blank-padded, not terminated.
extern char dial_name[15];
extern char dial_number[35];
extern char dial_wait[2];
extern char dial_digits[15];

// What a record read from the file holds, as the editor shows and stores it: no record when the
// first byte is NUL or Ctrl-Z; NUL and FFh bytes are blanks.
bool row_is_empty(const char* row);
void normalise_record_bytes(char* bytes, size_t count);

// All of the editor's variables; one editor runs at a time.
struct editor_state_record {
  // Window geometry and cursor
  int16_t header_rows = 4;  // frame line and three heading lines above the first data row
  int16_t top_row = 0;      // the rectangle's top and bottom rows as passed
  int16_t bottom_row = 0;
  int16_t left_x = 0;           // first column inside the frame
  int16_t right_x = 0;          // last column inside the frame
  uint16_t window_rows = 0;     // data rows, 1 to 19
  int16_t cur_screen_row = 0;   // 1-based screen row of the cursor
  int16_t cursor_col = 0;       // text positions are set to column cursor_col + 1
  TextPosition saved_text_pos;  // scratch copy used by enter/leave field and the field editor

  // File and records
  char file_path[120] = {};
  DosFile* rec_file = nullptr;        // open "r+b" while the editor runs
  int64_t file_length = 0;            // bytes; 64-bit so that large files are never cut silently
  uint32_t record_count = 0;          // file_length / record_len
  uint32_t appended_before_tail = 0;  // record appended in front of a partial last record, or 0
  int16_t record_len = 0;             // bytes per record, CR LF included
  char line_end[3] = "\r\n";
  int16_t line_end_len = 2;
  uint32_t cur_record = 1;           // record under the cursor, from 1
  uint32_t window_first_record = 1;  // record held in sa[0]
  int16_t write_index = 0;           // record index kept by paging and write_row; nothing reads it
  int16_t max_records = 0;           // low word of opt_max_records
  char* sa[ROW_BUFFER_COUNT] = {};   // row buffers of record_len + 1; first byte NUL = no record
  char blank_record[TEMPLATE_SIZE] = {};  // the empty record: blanks, commas, pictures
  char space_record[TEMPLATE_SIZE] = {};  // max(record_len, display_width) + 1 blanks
  char scratch_record[MAX_RECORD_LEN + 2] = {};
  char build_buf[TEMPLATE_SIZE] = {};

  // Fields
  struct field_def field_defs[FIELD_TABLE_SIZE] = {};
  char* field_name[FIELD_TABLE_SIZE] = {};     // 260-byte heading buffers
  int16_t field_width[FIELD_TABLE_SIZE] = {};  // width, + 1 with opt_comma
  int16_t field_fg[FIELD_TABLE_SIZE] = {};
  int16_t field_bg[FIELD_TABLE_SIZE] = {};
  int16_t field_hidden[FIELD_TABLE_SIZE] = {};
  int16_t field_no_edit[FIELD_TABLE_SIZE] = {};
  int16_t last_field = 0;  // index of the last field
  int16_t hidden_count = 0;
  int16_t leading_hidden = 0;  // hidden fields before the first shown one
  int16_t display_width = 0;   // total width of all columns; running width in layout_columns
  char* field_ptr[FIELD_TABLE_SIZE] = {};  // each field's start in the current row buffer
  char field_text[FIELD_TEXT_SIZE] = {};   // one field's text copied out of the current row
  uint16_t cur_field = 0;
  int16_t cur_field_ordinal = 1;           // 1-based position among the shown fields
  int16_t first_shown_field = 0;           // field at the left edge
  int16_t last_shown_field = 0;            // last field at least partly inside the window
  int16_t last_whole_field = 0;            // last field wholly inside
  int16_t field_x[FIELD_TABLE_SIZE] = {};  // screen column of each laid-out field
  int16_t first_field_x = 0;
  int16_t cur_field_x = 0;

  // Keys, modes and video
  int16_t key = 32;                 // the current key code; KEY_END_LOOP ends the loop
  int16_t enter_mode = 0;           // 1: Enter acts as Down, else as Tab
  int16_t moved = 0;                // a navigation key placed the cursor (see the field editor)
  int16_t edit_allowed = 1;         // opt_edit at entry
  int16_t error_no = 0;             // the last editor_error
  char mono_flag = ' ';             // 'M' or 'm': monochrome (no zebra, plain editing colours)
  uint16_t screen_seg = 0xB800;     // B000h in video mode 7
  uint8_t* entry_screen = nullptr;  // the screen at entry, and the screen under a pop-up
  uint8_t* popup_screen = nullptr;
  int16_t frame_fg = 0;                 // opt_frame_fg at entry
  char rule_line[RULE_LINE_SIZE] = {};  // 258 double horizontal lines

  // Field editing
  char edit_buf[FIELD_TEXT_SIZE] = {};  // the field being edited: edit_len characters and a NUL
  int16_t edit_len = 0;
  int16_t edit_result = EDIT_DONE;
  bool field_editing = false;  // edit_field_text is running: edit_buf may hold what the row lacks

  // Ctrl-Break
  bool in_page_call = false;  // F9's paging call runs
  bool break_told = false;    // the user knows the next Ctrl-Break leaves without saving
};
extern editor_state_record editor_state;

// Puts the state, the option words and the tables back to their initial values (and releases
// what an interrupted run left allocated); called at program start.
void editor_reset();

// Ctrl-Break while the list is edited, for the program's Ctrl-Break handler: true when there are
// edits a save would write and the user has not been told how to leave: the editor then says it
// on the status line (Esc saves and leaves, Ctrl-Break again leaves without saving) and the
// program goes on. False when the break may end the program: nothing unsaved, told already, a
// paging call under way, or no editor running.
bool editor_takes_break();

// 0 when the user left normally, -1 with editor_state.error_no set on failure. The table is a
// whole FIELD_TABLE_SIZE entries, the fields first and then an unnamed one; the size is in the
// type because the editor copies every entry.
int16_t edit_file(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t mode,
                  const char* file_name, const field_def (&table)[FIELD_TABLE_SIZE]);
