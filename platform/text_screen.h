// The BIOS's text output on the displayed page, shared by the video services and the console.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

// Teletype output: 7 rings the bell, 8 steps left without erasing, 10 feeds a line, 13 returns
// to column 0; anything else is written at the cursor, keeping the cell's attribute, and the
// cursor moves on, wrapping and scrolling at the end of the screen.
void teletype(Machine& m, uint8_t character);
// `count` copies of (character, attribute) from the cursor on; the cursor stays.
void write_char_attr(Machine& m, uint8_t character, uint8_t attribute, uint16_t count);

}  // namespace pc
