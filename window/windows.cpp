// The window stack: bordered windows that keep the cells they and their shadows cover and give
// them back when they close.
#include <array>

#include "platform/video.h"
#include "window/kit_internal.h"
#include "window/window.h"

using window_detail::cell_at;
using window_detail::put_cell;
using window_detail::Rect;

namespace {

constexpr int MAX_WINDOWS = 12;

// Box characters of code page 437: corners top-left, top-right, bottom-left, bottom-right, then
// the horizontal and the vertical line.
struct BorderGlyphs {
  uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
constexpr BorderGlyphs SINGLE_LINE = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr BorderGlyphs DOUBLE_LINE = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

struct Window {
  Rect frame;                                 // the window with its border
  bool has_shadow = false;                    // add_shadow has saved the shadow's cells
  std::array<uint8_t, SCREEN_BYTES> under{};  // cells beneath, each at its own screen offset
};

struct WindowStack {
  std::array<Window, MAX_WINDOWS> windows{};
  int16_t count = 0;  // windows[count - 1] is the active one
};
WindowStack window_stack;

// Calls `visit(row, column)` for each on-screen cell of the shadow of `frame`: two columns right
// of it, one row down, and the row below it, two columns in.
template <typename Visit>
void for_each_shadow_cell(const Rect& frame, Visit visit) {
  for (int row = frame.top + 1; row <= frame.bottom + 1; ++row) {
    for (int column = frame.right + 1; column <= frame.right + 2; ++column) {
      if (cell_at(row, column)) visit(row, column);
    }
  }
  for (int column = frame.left + 2; column <= frame.right; ++column) {
    if (cell_at(frame.bottom + 1, column)) visit(frame.bottom + 1, column);
  }
}

void save_cell(Window& window, int row, int column) {
  const uint8_t* cell = cell_at(row, column);
  if (!cell) return;
  const int offset = (row * SCREEN_COLUMNS + column) * 2;
  window.under[offset] = cell[0];
  window.under[offset + 1] = cell[1];
}

void restore_cell(const Window& window, int row, int column) {
  const int offset = (row * SCREEN_COLUMNS + column) * 2;
  put_cell(row, column, window.under[offset], window.under[offset + 1]);
}

void draw_border(const Rect& frame, const BorderGlyphs& glyphs, uint8_t attribute) {
  for (int column = frame.left + 1; column < frame.right; ++column) {
    put_cell(frame.top, column, glyphs.horizontal, attribute);
    put_cell(frame.bottom, column, glyphs.horizontal, attribute);
  }
  for (int row = frame.top + 1; row < frame.bottom; ++row) {
    put_cell(row, frame.left, glyphs.vertical, attribute);
    put_cell(row, frame.right, glyphs.vertical, attribute);
  }
  put_cell(frame.top, frame.left, glyphs.top_left, attribute);
  put_cell(frame.top, frame.right, glyphs.top_right, attribute);
  put_cell(frame.bottom, frame.left, glyphs.bottom_left, attribute);
  put_cell(frame.bottom, frame.right, glyphs.bottom_right, attribute);
}

Window* active_window() {
  return window_stack.count > 0 ? &window_stack.windows[window_stack.count - 1] : nullptr;
}

}  // namespace

namespace window_detail {

bool active_inside(Rect& inside) {
  const Window* window = active_window();
  if (!window) return false;
  inside = {static_cast<int16_t>(window->frame.top + 1),
            static_cast<int16_t>(window->frame.left + 1),
            static_cast<int16_t>(window->frame.bottom - 1),
            static_cast<int16_t>(window->frame.right - 1)};
  return true;
}

void reset_window_stack() {
  window_stack = WindowStack{};
}

}  // namespace window_detail

int16_t open_window(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t border_style,
                    uint8_t border_attribute, uint8_t window_attribute) {
  const bool on_screen = top >= 0 && left >= 0 && bottom < SCREEN_ROWS && right < SCREEN_COLUMNS;
  const bool has_room = bottom > top && right > left;  // at least the border itself
  if (!on_screen || !has_room || window_stack.count == MAX_WINDOWS) return 0;
  if (!window_detail::screen_cells()) return 0;
  Window& window = window_stack.windows[window_stack.count++];
  window.frame = {top, left, bottom, right};
  window.has_shadow = false;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) save_cell(window, row, column);
  }
  fill_region(top + 1, left + 1, bottom - 1, right - 1, ' ', window_attribute);
  draw_border(window.frame, border_style == 1 ? DOUBLE_LINE : SINGLE_LINE, border_attribute);
  return window_stack.count;  // the depth: 1 for the first window
}

void add_shadow(uint8_t attribute) {
  Window* window = active_window();
  if (!window) return;
  for_each_shadow_cell(window->frame, [&](int row, int column) {
    if (!window->has_shadow) save_cell(*window, row, column);
    cell_at(row, column)[1] = attribute;
  });
  window->has_shadow = true;
}

void close_window() {
  Window* window = active_window();
  if (!window) return;
  const Rect& frame = window->frame;
  for (int row = frame.top; row <= frame.bottom; ++row) {
    for (int column = frame.left; column <= frame.right; ++column) {
      restore_cell(*window, row, column);
    }
  }
  if (window->has_shadow) {
    for_each_shadow_cell(frame, [&](int row, int column) { restore_cell(*window, row, column); });
  }
  --window_stack.count;
}

void print_in_window(int16_t row, int16_t column, uint8_t attribute, const char* text) {
  Rect inside;
  if (!window_detail::active_inside(inside)) return;
  const int screen_row = inside.top + row;
  if (row < 0 || screen_row > inside.bottom) return;
  int screen_column = inside.left + column;
  for (const char* p = text; *p && screen_column <= inside.right; ++p, ++screen_column) {
    if (screen_column >= inside.left) {
      put_cell(screen_row, screen_column, static_cast<uint8_t>(*p), attribute);
    }
  }
}
