#include "host/terminal/cell_look.h"

#include "platform/cp437.h"

namespace host {

namespace {

constexpr uint8_t INTENSE = 0x08;
constexpr uint8_t BLINK_BIT = 0x80;

// The PC orders colour bits blue, green, red; ANSI orders them red, green, blue.
constexpr uint8_t PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC's sixteen text colours as the adapter draws them.
struct Rgb {
  int red, green, blue;
};
constexpr Rgb PC_RGB[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                            {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                            {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                            {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

// The VGA sums a colour to grey as 30% red, 59% green, 11% blue.
int luminance(uint8_t pc_colour) {
  const Rgb& c = PC_RGB[pc_colour & 0x0F];
  return (30 * c.red + 59 * c.green + 11 * c.blue) / 100;
}

// The nearest of the four greys the PC has: black, dark grey, light grey, white.
uint8_t grey_of(uint8_t pc_colour) {
  const int level = luminance(pc_colour);
  if (level < 43) return 0x0;
  if (level < 128) return 0x8;
  if (level < 213) return 0x7;
  return 0xF;
}

// An attribute reduced to the colours and flags it shows.
struct Shown {
  uint8_t foreground = 7;
  uint8_t background = 0;
  bool underline = false;
  bool blink = false;
  bool invisible = false;
};

Shown shown_monochrome(uint8_t attribute, bool bright_background) {
  Shown s;
  s.blink = (attribute & BLINK_BIT) && !bright_background;
  const uint8_t bright_bg = (attribute & BLINK_BIT) && bright_background ? INTENSE : 0;
  switch (attribute & 0x77) {
    case 0x00:  // 00h, 08h, 80h, 88h show nothing
      s.invisible = true;
      s.blink = false;
      s.foreground = s.background = 0;
      break;
    case 0x70:  // reverse video
      s.foreground = 0;
      s.background = 0x07 | bright_bg;
      break;
    default:
      s.foreground = 0x07 | (attribute & INTENSE);
      s.underline = (attribute & 0x07) == 0x01;
      break;
  }
  return s;
}

Shown shown_colour(uint8_t attribute, bool bright_background, bool greyscale) {
  Shown s;
  s.foreground = attribute & 0x0F;
  s.background = (attribute >> 4) & 0x07;
  if (attribute & BLINK_BIT) {
    if (bright_background) {
      s.background |= INTENSE;
    } else {
      s.blink = true;
    }
  }
  if (greyscale) {
    s.foreground = grey_of(s.foreground);
    s.background = grey_of(s.background);
  }
  return s;
}

// A terminal without colour: reverse video where the background is the lighter, bold for white.
void look_without_colour(const Shown& s, CellLook& look) {
  const int fg = luminance(grey_of(s.foreground));
  const int bg = luminance(grey_of(s.background));
  look.foreground = look.background = NO_COLOUR;
  look.reverse = bg > fg;
  look.bold = grey_of(look.reverse ? s.background : s.foreground) == 0xF;
  if (fg == bg) {  // the same shade both ways shows no character
    look.glyph = U' ';
    look.line_drawing = false;
  }
}

// Code page 437 glyphs that a VT100 line-drawing letter draws. The double lines of the PC's
// frames become the VT100's single ones, its shades the checkerboard.
struct LineDrawingGlyphs {
  const char* glyphs;
  char letter;
};
constexpr LineDrawingGlyphs LINE_DRAWING[] = {
    {"\xB3\xBA", 'x'},
    {"\xC4\xCD", 'q'},
    {"\xDA\xC9\xD5\xD6", 'l'},
    {"\xBF\xBB\xB8\xB7", 'k'},
    {"\xC0\xC8\xD4\xD3", 'm'},
    {"\xD9\xBC\xBE\xBD", 'j'},
    {"\xC3\xCC\xC6\xC7", 't'},
    {"\xB4\xB9\xB5\xB6", 'u'},
    {"\xC1\xCA\xCF\xD0", 'v'},
    {"\xC2\xCB\xD1\xD2", 'w'},
    {"\xC5\xCE\xD7\xD8", 'n'},
    {"\xB0\xB1\xB2", 'a'},
    {"\xDB", '0'},
    {"\x04", '`'},
    {"\xF8", 'f'},
    {"\xF1", 'g'},
    {"\xF9\xFA", '~'},
    {"\xF3", 'y'},
    {"\xF2", 'z'},
    {"\xE3", '{'},
    {"\x9C", '}'},
    {"\x18", '-'},
    {"\x19", '.'},
    {"\x1A", '+'},
    {"\x1B", ','},
};

// The VT100 line-drawing letter for a glyph, 0 for none.
char line_drawing_letter(uint8_t character) {
  for (const LineDrawingGlyphs& entry : LINE_DRAWING) {
    for (const char* g = entry.glyphs; *g != '\0'; ++g) {
      if (static_cast<uint8_t>(*g) == character) return entry.letter;
    }
  }
  return 0;
}

}  // namespace

int16_t ansi_colour(uint8_t pc_colour) {
  return static_cast<int16_t>(PC_TO_ANSI[pc_colour & 0x07] + (pc_colour & INTENSE));
}

CellLook cell_look(uint8_t character, uint8_t attribute, const TerminalTraits& terminal,
                   const CellMode& mode) {
  const Shown s = mode.monochrome
                      ? shown_monochrome(attribute, terminal.bright_background)
                      : shown_colour(attribute, terminal.bright_background, mode.greyscale);
  CellLook look;
  look.glyph = terminal.unicode ? cp437_to_unicode(character)
                                : static_cast<char32_t>(cp437_to_ascii(character));
  const char letter = terminal.unicode ? 0 : line_drawing_letter(character);
  if (letter != 0 && terminal.line_drawing.find(letter) != std::string::npos) {
    look.glyph = static_cast<char32_t>(letter);
    look.line_drawing = true;
  }
  look.underline = s.underline;
  if (s.invisible) {
    look.glyph = U' ';
    look.line_drawing = false;
  }
  if (s.blink) {
    if (terminal.terminal_blink) {
      look.blink = true;
    } else if (!mode.blink_visible) {
      look.glyph = U' ';  // the blink's off phase shows the background only
      look.underline = false;
      look.line_drawing = false;
    }
  }
  if (terminal.colours >= 16) {
    look.foreground = ansi_colour(s.foreground);
    look.background = ansi_colour(s.background);
  } else if (terminal.colours >= 8) {
    look.foreground = ansi_colour(s.foreground & 0x07);
    look.background = ansi_colour(s.background & 0x07);
    look.bold = s.foreground & INTENSE;
  } else {
    look_without_colour(s, look);
  }
  return look;
}

}  // namespace host
