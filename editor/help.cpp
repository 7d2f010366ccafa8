// F1: the help window listing the editing keys, shown over the editor until any key is pressed.
#include <cstdio>

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "platform/keyboard.h"

namespace {

constexpr int16_t HELP_TOP = 1;
constexpr int16_t HELP_LEFT = 1;
constexpr int16_t HELP_BOTTOM = 20;
constexpr int16_t HELP_RIGHT = 78;
constexpr int16_t HELP_TEXT_COLUMN = 2;
constexpr int16_t HELP_LINE_LENGTH = 76;
constexpr int16_t HELP_FG = 1;  // blue on light grey
constexpr int16_t HELP_BG = 7;

struct HelpLine {
  const char* text;  // a format with one %c where `glyph` is not 0
  char glyph;
};

// Code page 437 arrows: 26 right, 27 left, 24 up, 25 down.
constexpr HelpLine HELP_LINES[] = {
    {"ENTER     = ACCEPT FIELD INPUT AND MOVE TO NEXT FIELD TO THE RIGHT OR BOTTOM", 0},
    {"TAB       = ACCEPT FIELD INPUT AND MOVE TO NEXT FIELD TO THE RIGHT          ", 0},
    {"SHIFT TAB = ACCEPT FIELD INPUT AND MOVE TO NEXT FIELD TO THE LEFT           ", 0},
    {"%c         = MOVES CURSOR TO THE RIGHT WITHIN A FIELD                        ", 26},
    {"%c         = MOVES CURSOR TO THE LEFT WITHIN A FIELD                         ", 27},
    {"%c         = MOVES CURSOR TO THE NEXT FIELD UP                               ", 24},
    {"%c         = MOVES CURSOR TO THE NEXT FIELD DOWN                             ", 25},
    {"PAGE DOWN = SCROLLS WINDOW ONE PAGE DOWN AT A TIME (WILL ADD BLANK RECORDS) ", 0},
    {"PAGE UP   = SCROLLS WINDOW ONE PAGE UP AT A TIME                            ", 0},
    {"HOME      = MOVES CURSOR TO FIRST FIELD OF THE RECORD                       ", 0},
    {"END       = MOVES CURSOR TO THE LAST FIELD OF THE RECORD                    ", 0},
    {"CTRL HOME = MOVES CURSOR TO THE FIRST FIELD OF THE FILE                     ", 0},
    {"CTRL END  = MOVES CURSOR TO THE LAST FIELD OF THE FILE                      ", 0},
    {"INSERT    = MOVES ALL CHARACTERS FROM CURSOR TO THE RIGHT WITHIN A FIELD    ", 0},
    {"DELETE    = DELETES CHARACTER OVER CURSOR AND PULLS THE REST TO THE LEFT    ", 0},
    {"CTRL D    = DELETES RECORDS WITHIN A FILE                                   ", 0},
    {"ESC       = SAVE FILE AND EXIT                                              ", 0},
    {"F10       = SAVE FILE AND EXIT                                              ", 0},
};

}  // namespace

void show_help() {
  save_popup_screen();
  draw_frame(HELP_TOP, HELP_LEFT, HELP_BOTTOM, HELP_RIGHT);
  int16_t row = HELP_TOP + 1;
  for (const HelpLine& line : HELP_LINES) {
    char text[HELP_LINE_LENGTH + 8];  // put_text cuts what it is given: always a fresh copy
    if (line.glyph) {
      std::snprintf(text, sizeof text, line.text, line.glyph);
    } else {
      std::snprintf(text, sizeof text, "%s", line.text);
    }
    put_text(text, row++, HELP_TEXT_COLUMN, HELP_FG, HELP_BG, HELP_LINE_LENGTH);
  }
  // Whatever is pressed only closes the window; an extended key's scan code is taken with it.
  if (key_read() == 0) key_read();
  restore_popup_screen();
}
