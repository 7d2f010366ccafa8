// Helpers shared by the editor's own files: field geometry, the cursor's row, row tests, record
// positions, the redraws and the reading of a key.
#pragma once

#include <cstdint>

#include "editor/editor.h"

inline constexpr uint8_t CTRL_Z = 26;
inline constexpr uint8_t BELL = 7;

// A field's data width: field_width without the comma that opt_comma adds.
int16_t data_width(int16_t field);
// Where field `field` starts in a row: the sum of field_width of the fields before it.
int16_t field_offset(int16_t field);
// The cursor's row index in the window (cur_screen_row - top_row - 5), kept inside the window.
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
// One key as the editor reads it: an extended key's second code + 128, Tab with Ctrl held as 2.
int16_t read_key_code();

// No record: the first byte is NUL or Ctrl-Z.
bool row_is_empty(const char* row);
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
void ring_bell();
