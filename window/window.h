// The text-window kit: windows with borders and shadows, input forms, the error pop-up, fills and
// prints straight into text video memory, video detection, tick waits and the mouse.
// Rows and columns count from 0 on the 80 x 25 screen; attributes are PC text attribute bytes.
#pragma once

#include <cstdint>

// The kit's state, reset at the start of every run.
struct window_kit_state {
  int16_t adapter_code = 0;          // detect_video_adapter's code
  uint16_t screen_segment = 0xB800;  // where print_at and the windows write
  int16_t screen_rows = 25;
  int16_t screen_columns = 80;
  int16_t mouse_status = 0;  // bit 0: a mouse driver is present
};
extern window_kit_state window_kit;

// Puts the kit back to its initial state (windows, forms, video, mouse); called at program start.
void window_reset();

// Sets adapter_code, screen_segment (0xB800 for codes above 7, else 0xB000), the rows and columns
// from the BIOS data area, and mouse_status.
void init_video();
// 0 none, 1 MDA, 2 EGA mono, 3 MCGA mono, 4 VGA mono, 5-7 Hercules kinds, 8 CGA, 9 EGA colour,
// 10 MCGA colour, 11 VGA colour.
int16_t detect_video_adapter();

void fill_region(int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t character,
                 uint8_t attribute);
// Absolute position; text that runs past column 79 wraps to the next row.
void print_at(int16_t row, int16_t column, uint8_t attribute, const char* text);

// Border style 0 single line, 1 double line. The inside is cleared to the window attribute and
// the window becomes the active one. Returns a handle, 0 on failure.
int16_t open_window(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t border_style,
                    uint8_t border_attribute, uint8_t window_attribute);
// The two columns right of the active window and the row below it take `attribute`, their
// characters kept.
void add_shadow(uint8_t attribute);
// Removes the active window and its shadow and restores the screen beneath; the previous window
// becomes active.
void close_window();
// (0, 0) is the first cell inside the active window's border.
void print_in_window(int16_t row, int16_t column, uint8_t attribute, const char* text);

// Forms on the active window. The kit draws no texts of its own and has no help texts, so the
// text attribute and the help code are taken and not used.
using field_validator = int16_t (*)(char* buffer);  // 0 accepts the field's contents
void begin_form(uint8_t field_attribute, uint8_t text_attribute);
// One format character per position, each taking any printable character as "*" does (the kit
// knows no other); conversion 'U' turns letters to upper case; mode 1 edits from the buffer's
// contents, blank-padded to the format's length, any other mode from blanks. `buffer` must hold
// the format's length plus a terminator.
void define_input_field(int16_t row, int16_t column, char* buffer, const char* format,
                        char conversion, int16_t mode, field_validator validate, int16_t help_code);
// 0 when Enter completes the form (each buffer then holds its whole field, blank-padded), 1 when
// Esc leaves it (the buffers keep the contents they had before the form). Enter while a field's
// validation function refuses it rings the bell and goes to that field.
int16_t read_form();

// Red window (0x4F) titled "[ Error ]" beside the cursor (below it when the cursor row is under
// 20, else above), the message on one line or split at each line feed; bell; pending keys are
// discarded; waits for one key; removes the window and restores the cursor.
void error_popup(const char* message);

// Busy-waits until the BIOS tick count (40h:6Ch, 18.2 a second) has grown by `ticks`; each read
// disables interrupts and enables them again. Zero or less returns at once.
void wait_ticks(int32_t ticks);

// Mouse driver service 6 for `button` (0 left, 1 right): the other four are results, the
// position in text cells.
void read_mouse_releases(int16_t button, int16_t* status, int16_t* count, int16_t* row,
                         int16_t* column);
