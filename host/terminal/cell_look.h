// How one text cell (a code page 437 character and a PC attribute byte) looks on a terminal: the
// glyph to show, the terminal's colour numbers and the text attributes. A pure function, so that
// the whole mapping is tested without a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// What the terminal can show, and the blink setting.
struct TerminalTraits {
  int colours = 8;                 // the terminal's COLORS; under 8 it is shown without colour
  bool unicode = true;             // a UTF-8 locale: glyphs as Unicode, else ASCII stand-ins
  bool terminal_blink = true;      // the terminal blinks text itself
  bool bright_background = false;  // attribute bit 7 selects a bright background, not blink
  // Outside UTF-8: the VT100 line-drawing letters the terminal draws (its acsc), for frames.
  std::string line_drawing;
};

// How the PC shows the attribute byte.
struct CellMode {
  bool monochrome = false;    // the monochrome adapter's rules (underline, intense, reverse)
  bool greyscale = false;     // a colour text mode on a monochrome display
  bool blink_visible = true;  // the phase of blinking text when the terminal does not blink
};

inline constexpr int16_t NO_COLOUR = -1;

struct CellLook {
  char32_t glyph = U' ';
  int16_t foreground = 7;  // terminal colour numbers, NO_COLOUR on a terminal without colour
  int16_t background = 0;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  bool line_drawing = false;  // the glyph is a VT100 line-drawing letter ('q' is a line)
  bool operator==(const CellLook&) const = default;
};

CellLook cell_look(uint8_t character, uint8_t attribute, const TerminalTraits& terminal,
                   const CellMode& mode);

// The ANSI colour number of a PC colour (0-15) on a terminal of 16 colours or more.
int16_t ansi_colour(uint8_t pc_colour);

}  // namespace host
