// The start-up screen: a shaded background and a double-line box naming the program.
#include <cstring>

#include "app/startup_steps.h"
#include "window/window.h"

namespace {

// Paints the start-up screen from back to front. The shaded background and the shadow are filled
// in first. Five text lines are then built in memory and printed over them, at rows 1 to 5 and
// columns 18 to 60.
constexpr int BANNER_LINES = 5;
constexpr int BANNER_WIDTH = 43;  // the box's two borders and 41 columns between them
constexpr int INNER_WIDTH = BANNER_WIDTH - 2;
constexpr int BANNER_TOP = 1;
constexpr int BANNER_LEFT = 18;

constexpr uint8_t LIGHT_SHADE = 0xB0;
constexpr uint8_t DOUBLE_TOP_LEFT = 0xC9;
constexpr uint8_t DOUBLE_TOP_RIGHT = 0xBB;
constexpr uint8_t DOUBLE_BOTTOM_LEFT = 0xC8;
constexpr uint8_t DOUBLE_BOTTOM_RIGHT = 0xBC;
constexpr uint8_t DOUBLE_HORIZONTAL = 0xCD;
constexpr uint8_t DOUBLE_VERTICAL = 0xBA;

constexpr const char* BANNER_TEXTS[3] = {
    "pagedial",
    "keeps a phone list and calls pagers",
    "through the modem on COM1 or COM2",
};

using BannerLine = char[BANNER_WIDTH + 1];

// Shared by the top and bottom edges: 43 characters and the terminator fill the 44 bytes exactly.
void rule_line(BannerLine line, uint8_t left, uint8_t right) {
  line[0] = static_cast<char>(left);
  std::memset(line + 1, DOUBLE_HORIZONTAL, INNER_WIDTH);
  line[BANNER_WIDTH - 1] = static_cast<char>(right);
  line[BANNER_WIDTH] = '\0';
}

// The text centred between two vertical double lines.
void text_line(BannerLine line, const char* text) {
  line[0] = static_cast<char>(DOUBLE_VERTICAL);
  std::memset(line + 1, ' ', INNER_WIDTH);
  const int length = static_cast<int>(std::strlen(text));
  // The text may have at most 41 characters. An odd blank goes to the right: "pagedial" has 8, so
  // (41 - 8) / 2 = 16 blanks precede it and 17 follow.
  std::memcpy(line + 1 + (INNER_WIDTH - length) / 2, text, length);
  line[BANNER_WIDTH - 1] = static_cast<char>(DOUBLE_VERTICAL);
  line[BANNER_WIDTH] = '\0';
}

}  // namespace

void show_banner() {
  fill_region(0, 0, 24, 79, LIGHT_SHADE, 0x71);
  // One row down and two columns right of the box, which is printed later and leaves only the
  // right and bottom edges visible.
  fill_region(2, 20, 6, 62, ' ', 0x07);  // the box's shadow
  BannerLine lines[BANNER_LINES];
  rule_line(lines[0], DOUBLE_TOP_LEFT, DOUBLE_TOP_RIGHT);
  for (int i = 0; i < 3; ++i) text_line(lines[i + 1], BANNER_TEXTS[i]);
  rule_line(lines[4], DOUBLE_BOTTOM_LEFT, DOUBLE_BOTTOM_RIGHT);
  for (int r = 0; r < BANNER_LINES; ++r) {
    print_at(static_cast<int16_t>(BANNER_TOP + r), BANNER_LEFT, 0x71, lines[r]);
  }
}
