// What the window kit's files share among themselves: the screen they write into, the active
// window's inside, and the resets of the window stack and the form.
#pragma once

#include <cstdint>

namespace window_detail {

// Cells of the kit's screen (window_kit.screen_segment), nullptr when that is no text memory.
uint8_t* screen_cells();
// The cell at (row, column), nullptr when it is off the screen.
uint8_t* cell_at(int row, int column);
void put_cell(int row, int column, uint8_t character, uint8_t attribute);

// A rectangle of screen cells, bounds included.
struct Rect {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
};
// The inside of the active window (within its border); false when no window is open.
bool active_inside(Rect& inside);

void reset_window_stack();
void reset_form();

}  // namespace window_detail
