/*
 * Checks how a PC text cell, a character byte with an attribute byte, turns into what a terminal
 * shows: a glyph, two colours and a few flags. Small builders make the terminal, the mode and the
 * expected look; a table test runs its cases through cell_look and compares both looks as text. A
 * second test sweeps all 256 attributes over several colour counts and modes to hold the colour
 * numbers in range. The tests share no state.
 */
#include "host/terminal/cell_look.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::cell_look;
using host::CellLook;
using host::CellMode;
using host::TerminalTraits;

// unicode and line_drawing keep their defaults. The table leans on that: terminal(16) is expected
// to give U+2554 for C9h, so the default has to mean UTF-8, and a case for another kind of
// terminal changes the returned value.
TerminalTraits terminal(int colours, bool terminal_blink = true, bool bright = false) {
  TerminalTraits t;
  t.colours = colours;
  t.terminal_blink = terminal_blink;
  t.bright_background = bright;
  return t;
}

CellMode colour_mode() {
  return {};
}
CellMode mono_mode() {
  CellMode m;
  m.monochrome = true;
  return m;
}
CellMode grey_mode() {
  CellMode m;
  m.greyscale = true;
  return m;
}

// The values follow the order of CellLook's members, so reordering the flags there would swap them
// here without an error. The last one, line_drawing, is false; line() sets it.
CellLook look(char32_t glyph, int16_t fg, int16_t bg, bool bold = false, bool underline = false,
              bool blink = false, bool reverse = false) {
  return {glyph, fg, bg, bold, underline, blink, reverse, false};
}

// The glyph is the letter by which the terminal's line drawing set knows the picture, so only the
// flag tells a corner drawn with 'l' from a plain letter l.
CellLook line(char letter, int16_t fg, int16_t bg) {
  CellLook l = look(static_cast<char32_t>(letter), fg, bg);
  l.line_drawing = true;
  return l;
}

// Both sides are compared through this text, so a member of CellLook left out here would go
// unchecked. With 16-bit colour numbers the longest text is 72 characters, which fits the buffer.
std::string describe(const CellLook& l) {
  char text[96];
  snprintf(text, sizeof text, "U+%04X fg %d bg %d%s%s%s%s%s", static_cast<unsigned>(l.glyph),
           l.foreground, l.background, l.bold ? " bold" : "", l.underline ? " underline" : "",
           l.blink ? " blink" : "", l.reverse ? " reverse" : "",
           l.line_drawing ? " line drawing" : "");
  return text;
}

struct Case {
  const char* what;
  uint8_t character;
  uint8_t attribute;
  TerminalTraits terminal;
  CellMode mode;
  CellLook expected;
};

// An attribute has the foreground in its low four bits and the background above them, with blue as
// bit 0 where the terminal's numbers have red. 1Fh is 15 on 1, and blue 1 becomes 4: 15 on 4 with
// 16 colours, 7 on 4 with bold with 8. In CEh the low half is 8 + 6, and 6 with red and blue
// exchanged is 3, giving 11; the high half is bit 7 plus 4, giving background 1, or 9 when bit 7
// means brightness.
TEST(CellLook, AttributesBecomeTerminalColoursAndGlyphs) {
  const int16_t NO = host::NO_COLOUR;
  CellMode blink_off = colour_mode();
  blink_off.blink_visible = false;
  TerminalTraits ascii = terminal(16);
  ascii.unicode = false;
  TerminalTraits vt100_lines = ascii;  // a terminal whose acsc has these letters
  // With l and a in the list, C9h and B1h come out as those letters; it has no letter for the full
  // block, so DBh falls back to '#'.
  vt100_lines.line_drawing = "ajklmnqtuvwx";
  const std::vector<Case> cases = {
      {"banner: blue on light grey, BGR to RGB", 0xB0, 0x71, terminal(16), colour_mode(),
       look(U'\u2591', 4, 7)},
      {"bright white on blue, 16 colours", 'C', 0x1F, terminal(16), colour_mode(),
       look(U'C', 15, 4)},
      {"bright white on blue, 8 colours: bold", 'C', 0x1F, terminal(8), colour_mode(),
       look(U'C', 7, 4, true)},
      {"red on blue", 0xDA, 0x14, terminal(256), colour_mode(), look(U'\u250C', 1, 4)},
      {"yellow (brown + intensity)", 'Y', 0x0E, terminal(16), colour_mode(), look(U'Y', 11, 0)},
      {"cyan and brown swap places with RGB", 'c', 0x36, terminal(16), colour_mode(),
       look(U'c', 3, 6)},
      {"bit 7 blinks on a terminal that blinks", '*', 0x8E, terminal(16), colour_mode(),
       look(U'*', 11, 0, false, false, true)},
      {"bit 7 blink off phase where the back end blinks", '*', 0xCE, terminal(16, false), blink_off,
       look(U' ', 11, 1)},
      {"bit 7 blink on phase where the back end blinks", '*', 0xCE, terminal(16, false),
       colour_mode(), look(U'*', 11, 1)},
      {"bit 7 as bright background, 16 colours", '*', 0xCE, terminal(16, true, true), colour_mode(),
       look(U'*', 11, 9)},
      {"bit 7 as bright background, 8 colours stays under COLORS", '*', 0xCE,
       terminal(8, true, true), colour_mode(), look(U'*', 3, 1, true)},
      {"glyphs of control bytes: ESC is an arrow", 0x1B, 0x07, terminal(8), colour_mode(),
       look(U'\u2190', 7, 0)},
      {"00h shows as a blank", 0x00, 0x07, terminal(8), colour_mode(), look(U' ', 7, 0)},
      {"ASCII stand-ins outside UTF-8", 0xC9, 0x07, ascii, colour_mode(), look(U'+', 7, 0)},
      {"the terminal's line drawing outside UTF-8: a double corner", 0xC9, 0x07, vt100_lines,
       colour_mode(), line('l', 7, 0)},
      {"the terminal's line drawing: a shade", 0xB1, 0x07, vt100_lines, colour_mode(),
       line('a', 7, 0)},
      {"a glyph the terminal cannot draw keeps its stand-in", 0xDB, 0x07, vt100_lines,
       colour_mode(), look(U'#', 7, 0)},
      {"line drawing is not used in UTF-8", 0xC9, 0x07, terminal(16), colour_mode(),
       look(U'\u2554', 7, 0)},
      {"monochrome 07h normal", 'n', 0x07, terminal(16), mono_mode(), look(U'n', 7, 0)},
      {"monochrome 01h underline", 'u', 0x01, terminal(16), mono_mode(),
       look(U'u', 7, 0, false, true)},
      {"monochrome 09h intense underline, 8 colours", 'u', 0x09, terminal(8), mono_mode(),
       look(U'u', 7, 0, true, true)},
      {"monochrome 0Fh intense", 'i', 0x0F, terminal(16), mono_mode(), look(U'i', 15, 0)},
      {"monochrome 70h reverse", 'r', 0x70, terminal(16), mono_mode(), look(U'r', 0, 7)},
      {"monochrome 00h invisible", 'x', 0x00, terminal(16), mono_mode(), look(U' ', 0, 0)},
      {"monochrome 88h invisible", 'x', 0x88, terminal(16), mono_mode(), look(U' ', 0, 0)},
      {"monochrome 1Fh: colours other than reverse show as intense", 'w', 0x1F, terminal(16),
       mono_mode(), look(U'w', 15, 0)},
      {"monochrome 87h blinks", 'b', 0x87, terminal(16), mono_mode(),
       look(U'b', 7, 0, false, false, true)},
      {"greyscale: blue on light grey is black on light grey", 'g', 0x71, terminal(16), grey_mode(),
       look(U'g', 0, 7)},
      {"greyscale: bright white on blue", 'g', 0x1F, terminal(16), grey_mode(), look(U'g', 15, 0)},
      {"greyscale: yellow is white, green dark grey", 'g', 0x2E, terminal(16), grey_mode(),
       look(U'g', 15, 8)},
      {"no colour: light background is reverse", 'r', 0x71, terminal(0), colour_mode(),
       look(U'r', NO, NO, false, false, false, true)},
      {"no colour: bright white is bold", 'b', 0x1F, terminal(0), colour_mode(),
       look(U'b', NO, NO, true)},
      {"no colour: same shade both ways hides the glyph", 'h', 0x00, terminal(0), colour_mode(),
       look(U' ', NO, NO)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describe(cell_look(c.character, c.attribute, c.terminal, c.mode)),
              describe(c.expected));
  }
}

TEST(CellLook, NeverAsksForAColourAtOrAboveColors) {
  // A count of 0 is left out because the looks expected there carry NO_COLOUR instead of a colour
  // number.
  for (int colours : {8, 16, 88, 256}) {
    for (bool bright : {false, true}) {
      for (const CellMode& mode : {colour_mode(), mono_mode(), grey_mode()}) {
        for (int attribute = 0; attribute < 256; ++attribute) {
          const CellLook l = cell_look('A', static_cast<uint8_t>(attribute),
                                       terminal(colours, true, bright), mode);
          SCOPED_TRACE(testing::Message() << colours << " colours, attribute " << attribute);
          EXPECT_GE(l.foreground, 0);
          EXPECT_GE(l.background, 0);
          // An attribute can name 16 colours at most, so a 256-colour terminal is held to 0 to 15
          // as well, while with 8 colours a 15 has to come down to 7.
          EXPECT_LT(l.foreground, std::min(colours, 16));
          EXPECT_LT(l.background, std::min(colours, 16));
        }
      }
    }
  }
}

}  // namespace
