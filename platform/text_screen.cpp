/*
 * Writes characters into the displayed page and keeps the cursor in two BIOS data area bytes,
 * column first. teletype() moves that cursor and scrolls; write_char_attr() only reads it.
 */
#include "platform/text_screen.h"

#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace pc {

namespace {

uint8_t* cell(Machine& m, int row, int column) {
  return m.video(m.displayed_segment()) + (row * SCREEN_COLUMNS + column) * 2;
}

void scroll_up(Machine& m, uint8_t attribute) {
  uint8_t* base = m.video(m.displayed_segment());
  const int line = SCREEN_COLUMNS * 2;
  // Ascending order matters: the ranges overlap, and each byte must be read before it is
  // overwritten.
  for (int i = 0; i < (SCREEN_ROWS - 1) * line; ++i) base[i] = base[i + line];
  for (int c = 0; c < SCREEN_COLUMNS; ++c) {
    base[(SCREEN_ROWS - 1) * line + c * 2] = ' ';
    base[(SCREEN_ROWS - 1) * line + c * 2 + 1] = attribute;
  }
}

}  // namespace

void teletype(Machine& m, uint8_t character) {
  int column = m.bda[BDA_CURSOR];
  int row = m.bda[BDA_CURSOR + 1];
  switch (character) {
    case 7:
      m.backend().bell();
      return;
    case 8:
      if (column > 0) --column;
      break;
    case 10:
      ++row;
      break;
    case 13:
      column = 0;
      break;
    default:
      cell(m, row, column)[0] = character;
      ++column;
      if (column >= SCREEN_COLUMNS) {
        column = 0;
        ++row;
      }
      break;
  }
  if (row >= SCREEN_ROWS) {
    // Clamped first, so that the attribute is read from row 24 and not from beyond the page.
    row = SCREEN_ROWS - 1;
    scroll_up(m, cell(m, row, column)[1]);  // the new line takes the attribute at the cursor
  }
  m.bda[BDA_CURSOR] = static_cast<uint8_t>(column);
  m.bda[BDA_CURSOR + 1] = static_cast<uint8_t>(row);
}

void write_char_attr(Machine& m, uint8_t character, uint8_t attribute, uint16_t count) {
  int index = m.bda[BDA_CURSOR + 1] * SCREEN_COLUMNS + m.bda[BDA_CURSOR];
  uint8_t* base = m.video(m.displayed_segment());
  // Stops at the end of the page without scrolling: from row 24, column 78, index 1998, a count of
  // 5 fills two cells.
  for (; count > 0 && index < SCREEN_ROWS * SCREEN_COLUMNS; --count, ++index) {
    base[index * 2] = character;
    base[index * 2 + 1] = attribute;
  }
}

}  // namespace pc
