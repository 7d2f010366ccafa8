// What a terminal can do, read once from its terminfo entry (ncurses' terminfo layer: setupterm,
// tigetstr, tparm, tputs) into plain bytes, padding applied; nothing of ncurses is kept after.
// The output writer and the screen work from this record alone.
#pragma once

#include <array>
#include <string>

#include "host/terminal/key_decoder.h"

namespace host {

struct TerminalCapabilities {
  static constexpr int ROWS = 25;  // the PC's screen: every cursor address is within it
  static constexpr int COLUMNS = 80;
  static constexpr int MOST_STEPS = 80;  // the longest relative cursor move kept

  std::string type;  // the terminal type the entry was read for
  int lines = 24;    // the entry's own size, for when the terminal does not say
  int columns = 80;

  // --- cursor ---
  std::array<std::string, ROWS * COLUMNS> address{};  // cup, row * COLUMNS + column
  std::string home;                                   // home, or cup(0, 0)
  std::string carriage_return;                        // cr
  std::string up, down, left, right;                  // cuu1, cud1, cub1, cuf1 (empty if none)
  // cuu, cud, cub, cuf with their count, [0] unused (empty where the terminal has none).
  std::array<std::string, MOST_STEPS + 1> up_by{}, down_by{}, left_by{}, right_by{};
  std::string cursor_invisible, cursor_normal;  // civis, cnorm
  // sc, rc; empty where entering the alternate screen saves the cursor too, for some terminals
  // keep both in one place and the shell's cursor would come back wrong.
  std::string save_cursor, restore_cursor;
  std::string reverse_index;   // ri: up a row, scrolling only at the top
  std::string scroll_forward;  // ind: down a row, scrolling only at the bottom
  // csr for rows top..bottom, [top * ROWS + bottom]; empty where the terminal has none.
  std::array<std::string, ROWS * ROWS> scroll_region{};
  std::array<std::string, COLUMNS> column_address{};  // hpa, empty if none
  bool auto_margins = false;                          // am
  bool late_wrap = false;  // xenl: the cursor stays in the last column until the next character
  std::string margins_off, margins_on;  // rmam, smam

  // --- erasing and repeating ---
  std::string clear;                   // clear: the whole screen, cursor home
  std::string clear_to_end;            // el: to the end of the line
  bool erase_colour = false;           // bce: erasing fills with the current background
  bool ecma_repeat = false;            // rep is "character, ESC [ count-1 b"
  bool repeats_any_glyph = false;      // the repeat takes a UTF-8 glyph too, not only ASCII
  bool ecma_erase_characters = false;  // ech is ESC [ count X: count cells, the cursor stays

  // --- rendition ---
  int colours = 0;  // colors, 0 below 8 (shown without colour)
  std::string attributes_off, bold, underline, blink, reverse;  // sgr0, bold, smul, blink, rev
  std::array<std::string, 16> foreground{}, background{};       // setaf, setab (within colours)
  // Where every rendition string above is ESC [ params m: those params, so that a change of
  // rendition is one combined sequence. Empty `ecma_bold` etc. mean the terminal's forms differ.
  bool ecma_rendition = false;
  std::string ecma_bold, ecma_underline, ecma_blink, ecma_reverse;
  std::array<std::string, 16> ecma_foreground{}, ecma_background{};

  // --- line drawing: the VT100 letters the terminal can draw, and the bytes it takes for each
  std::string line_drawing_on, line_drawing_off, line_drawing_enable;  // smacs, rmacs, enacs
  std::array<char, 128> line_drawing{};  // acsc: VT100 letter -> the terminal's byte, 0 if none

  // --- screen, bell, modes ---
  std::string enter_screen, leave_screen;  // smcup, rmcup
  std::string bell;                        // bel
  bool mouse = false;                      // kmous: the terminal reports the mouse
  bool xterm_extensions = false;           // XT: takes xterm's private modes
  KeyTable keys;                           // the key sequences the entry names
};

// Reads the entry for `type` (nullptr: $TERM) as it applies to the terminal on `fd`. False with
// `error` when there is no entry, or when the terminal cannot show a screen: one without cursor
// addressing (dumb), a hard-copy or a generic entry.
bool load_terminal_capabilities(const char* type, int fd, TerminalCapabilities& capabilities,
                                std::string& error);

}  // namespace host
