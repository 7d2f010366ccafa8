// The PC's text screen shown on a real terminal: each frame's cells become looks (cell_look) and
// the terminal writer sends only what differs from what the terminal shows. A terminal under
// 80 x 25 shows a notice until it grows; a larger one shows the screen top-left. Terminals that
// cannot place the cursor are refused before anything is written to them.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/terminal/blink_setting.h"
#include "host/terminal/cell_look.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_capabilities.h"
#include "host/terminal/terminal_writer.h"
#include "platform/backend.h"

namespace host {

// A program the terminal runs inside whose status line may take a line of the window.
enum class Multiplexer : uint8_t { NONE, TMUX, SCREEN };

// What a terminal of `columns` x `rows`, under 80 x 25, is told. One line short, it says so and
// how to make room, naming the multiplexer's status line as the likely thief.
std::string small_terminal_notice(int columns, int rows, Multiplexer multiplexer);

struct ScreenSetup {
  FILE* output = stdout;
  FILE* input = stdin;
  const char* terminal_type = nullptr;  // nullptr: $TERM
  BlinkSetting blink = BlinkSetting::BLINK;
  bool extended_keys = true;  // ask for the extended-keys mode (Ctrl-Tab) where the terminal has it
  bool no_colour = false;     // NO_COLOR: shown without colour, as a monochrome display shows it
  Multiplexer multiplexer = Multiplexer::NONE;  // from $TMUX or $STY
};

class TerminalScreen {
 public:
  // The PC's blink: on and off in turn every 16 frames of 60 Hz.
  static constexpr uint64_t BLINK_HALF_PERIOD_US = 266667;
  static constexpr int ROWS = TerminalCapabilities::ROWS;
  static constexpr int COLUMNS = TerminalCapabilities::COLUMNS;

  TerminalScreen() = default;
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Takes the terminal (raw mode, the alternate screen, the mouse where it reports one); false
  // with a message, having written nothing, when it cannot.
  bool start(const ScreenSetup& setup, std::string& error);
  // Gives the terminal back as it was found.
  void stop();
  bool started() const { return started_; }
  // Gives the terminal back for a while (Ctrl-Z: the shell's job control stops the program), and
  // takes it again as start() took it, everything drawn anew as it was.
  void suspend();
  void resume();

  void draw(const pc::Frame& frame);
  // Shows `cells` (80 character and attribute pairs) over the frame's bottom row until cleared:
  // the host's notice. The frame's own cells stay as they are and come back when it is cleared.
  void set_bottom_overlay(const std::array<uint8_t, COLUMNS * 2>& cells);
  void clear_bottom_overlay();
  // The terminal's size has changed: reads it and redraws.
  void resize();
  void bell();
  // True while the shown frame has blinking cells that this back end must blink itself.
  bool blinks_itself() const { return soft_blink_cells_ > 0; }
  void toggle_blink();

  const TerminalTraits& traits() const { return traits_; }
  // The key sequences the terminal's terminfo entry gives.
  const KeyTable& terminal_keys() const { return terminal_.keys; }
  bool too_small() const { return too_small_; }

 private:
  void choose_traits(const ScreenSetup& setup);
  void enter_raw_mode();
  void read_size();
  void render();
  void show_notice();
  void flush();

  TerminalCapabilities terminal_;
  TerminalWriter writer_{terminal_};
  bool started_ = false;
  int output_fd_ = -1;
  int input_fd_ = -1;
  termios saved_termios_{};
  TerminalTraits traits_{};
  std::string reset_;  // what gives the terminal back: written on every way out
  std::string modes_;  // what start() switched on, after raw mode
  bool suspended_ = false;
  int rows_ = ROWS;  // the terminal's size
  int columns_ = COLUMNS;
  Multiplexer multiplexer_ = Multiplexer::NONE;

  std::array<uint8_t, ROWS * COLUMNS * 2> cells_{};  // the frame last drawn
  pc::Frame frame_{};                                // its cursor and modes (cells_ as cells)
  bool have_frame_ = false;
  bool too_small_ = false;
  bool blink_visible_ = true;
  int soft_blink_cells_ = 0;
  std::array<uint8_t, COLUMNS * 2> overlay_{};  // the bottom row while overlay_on_
  bool overlay_on_ = false;
};

}  // namespace host
