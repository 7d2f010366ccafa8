/*
 * Draws 80 x 25 text frames through ncurses, writing the mouse and extended-key switches straight
 * to the terminal beside it. start takes the terminal and arms its restore; until it succeeds
 * screen_ is null and the drawing methods return early. draw compares each new frame with cells_,
 * writes what differs and keeps a copy, from which toggle_blink, the bottom overlay and resize
 * redraw without a new frame. full_redraw_ overrides that comparison when the terminal's contents
 * or the colour rules have changed. stop undoes start, and the destructor calls it.
 */
#include "host/terminal_screen.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/terminal_signals.h"

// ncursesw keeps some of what newterm and resizeterm allocate for the life of the process; the
// sanitizer build's leak checker is told so, in every program that draws through this file, and
// still checks everything of ours (which never uses tsearch, where ncursesw keeps its names).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libncursesw.so\nleak:libtinfo.so\nleak:tsearch\n";
}

namespace host {

namespace {

constexpr const char* MOUSE_ON = "\033[?1000h\033[?1006h";
constexpr const char* MOUSE_OFF = "\033[?1006l\033[?1000l";
constexpr const char* EXTENDED_KEYS_ON = "\033[>4;1m";
constexpr const char* EXTENDED_KEYS_OFF = "\033[>4;0m";

// A terminfo string, or empty when the terminal has none.
std::string terminfo_string(const char* name) {
  const char* value = tigetstr(name);
  // tigetstr gives null for an absent string and (char*)-1 for a name that is not a string
  // capability; neither may be read as text.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

bool has_terminfo_string(const char* name) {
  return !terminfo_string(name).empty();
}

}  // namespace

TerminalScreen::~TerminalScreen() {
  stop();
}

bool TerminalScreen::start(const ScreenSetup& setup, std::string& error) {
  output_ = setup.output;
  input_fd_ = fileno(setup.input);
  // Doubles as the terminal test, and must come before newterm and raw change the modes, since
  // stop puts these settings back.
  if (tcgetattr(input_fd_, &saved_termios_) != 0) {
    error = "standard input is not a terminal";
    return false;
  }
  const char* type = setup.terminal_type ? setup.terminal_type : std::getenv("TERM");
  screen_ = newterm(type, setup.output, setup.input);
  if (screen_ == nullptr) {
    error = std::string("cannot drive the terminal type \"") + (type ? type : "") + "\"";
    return false;
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  // The terminfo and colour queries in the next calls work on the current screen, so they must
  // follow newterm and set_term.
  choose_traits(setup.blink);
  read_terminal_keys();
  build_reset_sequence(setup);
  // Armed before the mouse and key modes go on, with their off strings already in reset_.
  arm_terminal_restore(fileno(output_), reset_, input_fd_, saved_termios_);
  pair_ready_ = {};
  have_frame_ = false;
  full_redraw_ = true;
  // -1 matches neither 0 nor 1, so the first place_cursor or show_notice is certain to call
  // curs_set.
  cursor_shown_ = -1;
  soft_blink_cells_ = 0;
  blink_visible_ = true;
  erase();
  refresh();
  write_raw(MOUSE_ON);
  if (setup.extended_keys) write_raw(EXTENDED_KEYS_ON);
  apply_size(LINES, COLS);
  return true;
}

void TerminalScreen::choose_traits(BlinkSetting blink) {
  traits_ = {};
  traits_.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  traits_.bright_background = blink == BlinkSetting::BRIGHT;
  traits_.terminal_blink = blink == BlinkSetting::BLINK && has_terminfo_string("blink");
  traits_.colours = 0;
  if (has_colors() && start_color() == OK) {
    // Pair 0 (which cannot be changed) is made black on black, so pair bg * n + fg covers all.
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    // One pair per combination is needed: 16 x 16 = 256, or 8 x 8 = 64. With less, colours stays 0
    // and colour_pair answers 0 throughout.
    if (COLORS >= 16 && COLOR_PAIRS >= 256) {
      traits_.colours = COLORS;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      traits_.colours = 8;
    }
  }
}

void TerminalScreen::read_terminal_keys() {
  terminal_keys_.keys.clear();
  for (const auto& [name, key] : terminfo_key_names()) {
    const std::string sequence = terminfo_string(name);
    // One-byte strings and those not starting with ESC are left out of the table.
    if (sequence.size() >= 2 && sequence[0] == '\033')
      terminal_keys_.keys.push_back({sequence, key});
  }
}

// Order matters: the input modes go off first and rmcup, which leaves the alternate screen, comes
// last. stop also searches reset_ to learn whether extended keys were asked for.
void TerminalScreen::build_reset_sequence(const ScreenSetup& setup) {
  reset_ = MOUSE_OFF;
  if (setup.extended_keys) reset_ += EXTENDED_KEYS_OFF;
  reset_ += terminfo_string("sgr0");
  reset_ += terminfo_string("cnorm");
  reset_ += terminfo_string("rmcup");
}

void TerminalScreen::write_raw(const std::string& bytes) {
  // Bytes still held by stdio must go out ahead of those written directly to the descriptor below.
  fflush(output_);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fileno(output_), bytes.data() + done, bytes.size() - done);
    // A short write is continued from where it ended; an error drops the rest without a report.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A second call, or one after a failed start, finds screen_ null and does nothing.
void TerminalScreen::stop() {
  if (screen_ == nullptr) return;
  set_term(screen_);
  std::string modes_off = MOUSE_OFF;
  if (reset_.find(EXTENDED_KEYS_OFF) != std::string::npos) modes_off += EXTENDED_KEYS_OFF;
  write_raw(modes_off);
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  // endwin restores the modes ncurses saved; the termios found at start is put back as well.
  tcsetattr(input_fd_, TCSADRAIN, &saved_termios_);
  // Disarmed last, so the restore stays armed until the terminal has been given back.
  disarm_terminal_restore();
}

CellMode TerminalScreen::cell_mode() const {
  CellMode mode;
  mode.monochrome = frame_.monochrome;
  mode.greyscale = frame_.greyscale;
  mode.blink_visible = blink_visible_;
  return mode;
}

// Sets up each pair at its first use. Foreground 7 on background 1 is pair 1 * 16 + 7 = 23 with 16
// colours, or 15 with 8. Both colours must be below n, which keeps the index within pair_ready_
// (at most 255). A negative colour falls back to pair 0.
short TerminalScreen::colour_pair(int16_t foreground, int16_t background) {
  if (traits_.colours < 8 || foreground < 0 || background < 0) return 0;
  const int n = traits_.colours >= 16 ? 16 : 8;
  const int pair = background * n + foreground;
  if (pair != 0 && !pair_ready_[pair]) {
    init_pair(static_cast<short>(pair), foreground, background);
    pair_ready_[pair] = true;
  }
  return static_cast<short>(pair);
}

// Changes ncurses' window and not yet the terminal; callers finish with wnoutrefresh and doupdate.
// The look depends on blink_visible_ and on the modes in frame_, so frame_ must be current before
// this is called.
void TerminalScreen::put_cell(int row, int column, uint8_t character, uint8_t attribute) {
  const CellLook look = cell_look(character, attribute, traits_, cell_mode());
  attr_t attributes = A_NORMAL;
  if (look.bold) attributes |= A_BOLD;
  if (look.underline) attributes |= A_UNDERLINE;
  if (look.blink) attributes |= A_BLINK;
  if (look.reverse) attributes |= A_REVERSE;
  const wchar_t text[2] = {static_cast<wchar_t>(look.glyph), L'\0'};
  cchar_t cell;
  setcchar(&cell, text, attributes, colour_pair(look.foreground, look.background), nullptr);
  mvwadd_wch(stdscr, row, column, &cell);
}

void TerminalScreen::place_cursor() {
  const bool inside = frame_.cursor_row < ROWS && frame_.cursor_column < COLUMNS &&
                      frame_.cursor_row < LINES && frame_.cursor_column < COLS;
  const int wanted = frame_.cursor_visible && inside && !too_small_ ? 1 : 0;
  if (wanted != cursor_shown_) {
    curs_set(wanted);
    cursor_shown_ = wanted;
  }
  // Must follow the cell writes, because each mvwadd_wch moves the window's cursor too.
  if (wanted) wmove(stdscr, frame_.cursor_row, frame_.cursor_column);
}

void TerminalScreen::draw(const pc::Frame& frame) {
  if (screen_ == nullptr || frame.cells == nullptr) return;
  set_term(screen_);
  // A change of mode can alter the look of cells whose bytes are the same, so it forces a full
  // redraw.
  const bool modes_changed =
      !have_frame_ || frame.monochrome != frame_.monochrome || frame.greyscale != frame_.greyscale;
  const bool cursor_changed = !have_frame_ || frame.cursor_row != frame_.cursor_row ||
                              frame.cursor_column != frame_.cursor_column ||
                              frame.cursor_visible != frame_.cursor_visible;
  const bool cells_changed = std::memcmp(cells_.data(), frame.cells, cells_.size()) != 0;
  if (!modes_changed && !cursor_changed && !cells_changed && !full_redraw_) return;
  if (modes_changed) full_redraw_ = true;
  // This copies the caller's cells pointer as well; later redraws read cells_ instead of following
  // it.
  frame_ = frame;
  have_frame_ = true;
  if (too_small_) {
    std::memcpy(cells_.data(), frame.cells, cells_.size());
    return;  // drawn in full when the terminal grows
  }
  const int rows = LINES < ROWS ? LINES : ROWS;
  const int columns = COLS < COLUMNS ? COLS : COLUMNS;
  soft_blink_cells_ = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Two bytes per cell: row 2, column 5 is at (2 * 80 + 5) * 2 = 330, with its attribute at
      // 331.
      const size_t at = static_cast<size_t>(r * COLUMNS + c) * 2;
      const uint8_t character = frame.cells[at];
      const uint8_t attribute = frame.cells[at + 1];
      if (overlay_on_ && r == ROWS - 1) {
        // Without a full redraw the overlay is already in the window, put there by
        // redraw_bottom_row.
        if (full_redraw_) put_cell(r, c, overlay_[c * 2], overlay_[c * 2 + 1]);
        continue;  // the frame's cells come back when the overlay goes
      }
      const bool blinks = (attribute & 0x80) && !traits_.bright_background;
      // Counted before the change test, so unchanged cells are included and the total covers the
      // whole visible frame apart from a row under the overlay.
      if (blinks && !traits_.terminal_blink) ++soft_blink_cells_;
      if (full_redraw_ || character != cells_[at] || attribute != cells_[at + 1]) {
        put_cell(r, c, character, attribute);
      }
    }
  }
  // Has to wait until the loop is over, as the loop compares against the previous frame in cells_.
  std::memcpy(cells_.data(), frame.cells, cells_.size());
  full_redraw_ = false;
  place_cursor();
  wnoutrefresh(stdscr);
  doupdate();
}

// Flips the phase and draws again just the cells with attribute bit 7 set, leaving out the bottom
// row while the overlay covers it. The phase flips even when the terminal is too small to show it.
void TerminalScreen::toggle_blink() {
  if (screen_ == nullptr || !have_frame_) return;
  blink_visible_ = !blink_visible_;
  set_term(screen_);
  if (too_small_) return;
  const int rows = overlay_on_ ? ROWS - 1 : ROWS;
  for (int r = 0; r < rows && r < LINES; ++r) {
    for (int c = 0; c < COLUMNS && c < COLS; ++c) {
      const size_t at = static_cast<size_t>(r * COLUMNS + c) * 2;
      if (cells_[at + 1] & 0x80) put_cell(r, c, cells_[at], cells_[at + 1]);
    }
  }
  place_cursor();
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalScreen::set_bottom_overlay(const std::array<uint8_t, COLUMNS * 2>& cells) {
  overlay_ = cells;
  overlay_on_ = true;
  redraw_bottom_row();
}

void TerminalScreen::clear_bottom_overlay() {
  if (!overlay_on_) return;
  overlay_on_ = false;
  redraw_bottom_row();
}

// Works from stored cells, so setting or clearing the overlay shows at once without waiting for
// draw. Before the first frame the row is filled with blanks.
void TerminalScreen::redraw_bottom_row() {
  if (screen_ == nullptr || too_small_) return;  // drawn in full when the terminal grows
  set_term(screen_);
  const int row = ROWS - 1;
  for (int c = 0; c < COLUMNS && c < COLS; ++c) {
    const size_t at = static_cast<size_t>(row * COLUMNS + c) * 2;
    if (overlay_on_) {
      put_cell(row, c, overlay_[c * 2], overlay_[c * 2 + 1]);
    } else if (have_frame_) {
      put_cell(row, c, cells_[at], cells_[at + 1]);
    } else {
      put_cell(row, c, ' ', 0x07);
    }
  }
  place_cursor();
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalScreen::resize() {
  if (screen_ == nullptr) return;
  set_term(screen_);
  winsize size{};
  // If the size cannot be read or is reported as zero, the old layout stays.
  if (ioctl(fileno(output_), TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return;
  }
  // Updates LINES and COLS, which draw, place_cursor and show_notice read, so it goes before
  // apply_size.
  resizeterm(size.ws_row, size.ws_col);
  apply_size(size.ws_row, size.ws_col);
}

void TerminalScreen::apply_size(int rows, int columns) {
  too_small_ = rows < ROWS || columns < COLUMNS;
  erase();
  clearok(stdscr, TRUE);  // the terminal may have moved or dropped what was shown
  if (too_small_) {
    show_notice();
    return;
  }
  full_redraw_ = true;
  if (have_frame_) {
    // draw copies frame.cells into cells_ with memcpy, whose source and destination must not
    // overlap, so the stored frame is passed from a separate copy.
    const auto copy = cells_;
    pc::Frame frame = frame_;
    frame.cells = copy.data();
    have_frame_ = false;  // draws every cell and the cursor again
    draw(frame);
  } else {
    wnoutrefresh(stdscr);
    doupdate();
  }
}

void TerminalScreen::show_notice() {
  const std::string notice = "pagedial needs a terminal of at least 80 x 25 (this one is " +
                             std::to_string(COLS) + " x " + std::to_string(LINES) + ")";
  attr_t attributes = A_NORMAL;
  if (traits_.colours >= 8) attributes |= COLOR_PAIR(colour_pair(7, 0));
  wattrset(stdscr, attributes);
  // Cut at COLS characters so that a narrow terminal gets the start of the notice on one line.
  mvwaddnstr(stdscr, 0, 0, notice.c_str(), COLS);
  wattrset(stdscr, A_NORMAL);
  if (cursor_shown_ != 0) {
    curs_set(0);
    cursor_shown_ = 0;
  }
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalScreen::bell() {
  if (screen_ == nullptr) return;
  set_term(screen_);
  beep();
}

}  // namespace host
