// The kit's state, video detection, and the absolute writes into text video memory.
#include <algorithm>

#include "platform/bios.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "window/kit_internal.h"
#include "window/window.h"

// Writes here go through put_cell and cell_at, which drop positions off the screen. The memory is
// looked up from screen_segment at each write, so the segment init_video picks applies from the
// next cell on. Bounds come from the SCREEN_ROWS and SCREEN_COLUMNS constants, not from the sizes
// init_video records.
window_kit_state window_kit;

namespace {
constexpr int16_t FIRST_COLOUR_ADAPTER = 8;  // codes 8 and above drive colour text memory
constexpr int16_t LAST_ADAPTER = 11;
}  // namespace

namespace window_detail {

uint8_t* screen_cells() {
  return video_memory(window_kit.screen_segment);
}

uint8_t* cell_at(int row, int column) {
  if (row < 0 || row >= SCREEN_ROWS || column < 0 || column >= SCREEN_COLUMNS) return nullptr;
  uint8_t* cells = screen_cells();
  // Two bytes per cell, character then attribute: row 1, column 2 is at (80 + 2) * 2 = 164.
  return cells ? cells + (row * SCREEN_COLUMNS + column) * 2 : nullptr;
}

void put_cell(int row, int column, uint8_t character, uint8_t attribute) {
  if (uint8_t* cell = cell_at(row, column)) {
    cell[0] = character;
    cell[1] = attribute;
  }
}

}  // namespace window_detail

int16_t detect_video_adapter() {
  const int16_t code = bios_video_adapter();
  // A code above 11 becomes 0, which init_video then maps to the mono segment.
  return code <= LAST_ADAPTER ? code : 0;
}

void init_video() {
  window_kit.adapter_code = detect_video_adapter();
  window_kit.screen_segment =
      window_kit.adapter_code >= FIRST_COLOUR_ADAPTER ? COLOUR_TEXT_SEGMENT : MONO_TEXT_SEGMENT;
  // The BIOS keeps the last row's number, so 24 means 25 rows.
  window_kit.screen_rows = static_cast<int16_t>(bda_byte(BDA_ROWS) + 1);
  window_kit.screen_columns = static_cast<int16_t>(bda_word(BDA_COLUMNS));
  int buttons = 0;
  if (mouse_reset(&buttons) != 0) {
    window_kit.mouse_status |= 1;
  } else {
    window_kit.mouse_status &= ~1;
  }
}

void fill_region(int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t character,
                 uint8_t attribute) {
  const int first_row = std::max<int>(top, 0);
  const int last_row = std::min<int>(bottom, SCREEN_ROWS - 1);
  const int first_column = std::max<int>(left, 0);
  const int last_column = std::min<int>(right, SCREEN_COLUMNS - 1);
  uint8_t* cells = window_detail::screen_cells();
  if (!cells) return;
  for (int row = first_row; row <= last_row; ++row) {
    uint8_t* cell = cells + (row * SCREEN_COLUMNS + first_column) * 2;
    for (int column = first_column; column <= last_column; ++column, cell += 2) {
      cell[0] = character;
      cell[1] = attribute;
    }
  }
}

// Text that reaches the end of a row goes on at the start of the next, as the cells lie in
// memory, and stops at the end of the screen.
void print_at(int16_t row, int16_t column, uint8_t attribute, const char* text) {
  if (row < 0 || row >= SCREEN_ROWS || column < 0 || column >= SCREEN_COLUMNS) return;
  uint8_t* cells = window_detail::screen_cells();
  if (!cells) return;
  for (int at = row * SCREEN_COLUMNS + column; *text && at < SCREEN_ROWS * SCREEN_COLUMNS; ++at) {
    cells[at * 2] = static_cast<uint8_t>(*text++);
    cells[at * 2 + 1] = attribute;
  }
}
