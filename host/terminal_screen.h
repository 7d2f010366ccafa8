// The PC's text screen shown on a real terminal through ncursesw: each frame's changed cells are
// written through cell_look, ncurses keeps the output to what changed on the terminal. A terminal
// under 80 x 25 shows a one-line notice until it grows; a larger one shows the screen top-left.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/blink_setting.h"
#include "host/cell_look.h"
#include "host/key_decoder.h"
#include "platform/backend.h"

// ncurses' screen, named here without <curses.h>: its macros (OK, ERR, ...) stay in the .cpp.
struct screen;

namespace host {

struct ScreenSetup {
  FILE* output = stdout;
  FILE* input = stdin;
  const char* terminal_type = nullptr;  // nullptr: $TERM
  BlinkSetting blink = BlinkSetting::BLINK;
  bool extended_keys = true;  // ask for the extended-keys mode (Ctrl-Tab)
};

class TerminalScreen {
 public:
  // The PC's blink: on and off in turn every 16 frames of 60 Hz.
  static constexpr uint64_t BLINK_HALF_PERIOD_US = 266667;
  static constexpr int ROWS = 25;
  static constexpr int COLUMNS = 80;

  TerminalScreen() = default;
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Takes the terminal (raw mode, the alternate screen, mouse reporting); false with a message.
  bool start(const ScreenSetup& setup, std::string& error);
  // Gives the terminal back as it was found.
  void stop();
  bool started() const { return screen_ != nullptr; }

  void draw(const pc::Frame& frame);
  // Shows `cells` (80 character and attribute pairs) over the frame's bottom row until cleared:
  // the host's notice. The frame's own cells stay as they are and come back when it is cleared.
  void set_bottom_overlay(const std::array<uint8_t, COLUMNS * 2>& cells);
  void clear_bottom_overlay();
  bool has_bottom_overlay() const { return overlay_on_; }
  // The terminal's size has changed: reads it and redraws.
  void resize();
  void bell();
  // True while the shown frame has blinking cells that this back end must blink itself.
  bool blinks_itself() const { return soft_blink_cells_ > 0; }
  void toggle_blink();

  const TerminalTraits& traits() const { return traits_; }
  // The key sequences the terminal's terminfo entry gives.
  const KeyTable& terminal_keys() const { return terminal_keys_; }
  bool too_small() const { return too_small_; }

 private:
  void choose_traits(BlinkSetting blink);
  void build_reset_sequence(const ScreenSetup& setup);
  void read_terminal_keys();
  void write_raw(const std::string& bytes);
  void apply_size(int rows, int columns);
  void show_notice();
  void put_cell(int row, int column, uint8_t character, uint8_t attribute);
  void place_cursor();
  // Draws the bottom row again: the overlay, or the frame's cells under it.
  void redraw_bottom_row();
  short colour_pair(int16_t foreground, int16_t background);
  CellMode cell_mode() const;

  ::screen* screen_ = nullptr;
  FILE* output_ = nullptr;
  int input_fd_ = -1;
  termios saved_termios_{};
  TerminalTraits traits_{};
  KeyTable terminal_keys_;
  std::string reset_;
  std::array<bool, 256> pair_ready_{};

  std::array<uint8_t, ROWS * COLUMNS * 2> cells_{};  // the frame on the terminal
  pc::Frame frame_{};                                // its cursor and modes (cells_ as cells)
  bool have_frame_ = false;
  bool full_redraw_ = true;
  bool too_small_ = false;
  bool blink_visible_ = true;
  int soft_blink_cells_ = 0;
  int cursor_shown_ = -1;                       // what curs_set last asked for
  std::array<uint8_t, COLUMNS * 2> overlay_{};  // the bottom row while overlay_on_
  bool overlay_on_ = false;
};

}  // namespace host
