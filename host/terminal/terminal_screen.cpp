/*
 * Takes over a terminal, shows 80 x 25 PC text frames on it and gives it back. start() saves the
 * terminal's settings, loads its capabilities and builds two strings: modes_, which sets the
 * screen up, and reset_, which undoes it. resume() and suspend() use them again. draw() copies a
 * frame, render() turns the copy and any overlay into looks for the writer, and flush() sends what
 * the writer queued. started_ and suspended_ decide which calls may touch the terminal, and
 * too_small_ puts a notice in place of the frame.
 */
#include "host/terminal/terminal_screen.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/common/signals.h"

namespace host {

namespace {

// Private modes 1000 (button reports) and 1006 (their SGR form, whose coordinates are not limited
// to one byte); switched off in the reverse order.
constexpr const char* MOUSE_ON = "\033[?1000h\033[?1006h";
constexpr const char* MOUSE_OFF = "\033[?1006l\033[?1000l";
constexpr const char* EXTENDED_KEYS_ON = "\033[>4;1m";
constexpr const char* EXTENDED_KEYS_OFF = "\033[>4;0m";

// Carries on after a short write or a signal. Any other error drops the rest, and the caller is
// not told.
void write_all(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The words of `text` in lines of at most `width` characters; a longer word is cut.
std::vector<std::string> wrapped(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  // At least 1, or the cutting loop below would never shorten the word.
  const size_t most = width > 0 ? static_cast<size_t>(width) : 1;
  while (at < text.size()) {
    const size_t end = text.find(' ', at);
    std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    // With a width of 10, a 25-letter word gives two full lines, and its last 5 letters start a
    // line that later words may join.
    while (word.size() > most) {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      lines.push_back(word.substr(0, most));
      word.erase(0, most);
    }
    // The 1 is the joining space: at width 10, a 5-letter line takes a 4-letter word (5 + 1 + 4)
    // but not a 5-letter one.
    if (!line.empty() && line.size() + 1 + word.size() > most) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// tmux takes xterm's extended-keys mode though its terminfo entry does not say so.
bool takes_extended_keys(const TerminalCapabilities& terminal) {
  return terminal.xterm_extensions || terminal.type.rfind("tmux", 0) == 0;
}

}  // namespace

TerminalScreen::~TerminalScreen() {
  stop();
}

// The order matters: whatever can fail comes before the first write, and started_ is set only at
// the end, so stop() does nothing after a failed start.
bool TerminalScreen::start(const ScreenSetup& setup, std::string& error) {
  output_fd_ = fileno(setup.output);
  input_fd_ = fileno(setup.input);
  multiplexer_ = setup.multiplexer;
  if (tcgetattr(input_fd_, &saved_termios_) != 0) {
    error = "standard input is not a terminal";
    return false;
  }
  if (!load_terminal_capabilities(setup.terminal_type, output_fd_, terminal_, error)) return false;
  choose_traits(setup);
  const bool mouse = terminal_.mouse;
  const bool extended_keys = setup.extended_keys && takes_extended_keys(terminal_);
  // Leaving the alternate screen comes last, once the modes and attributes are off.
  reset_ = std::string(mouse ? MOUSE_OFF : "") + (extended_keys ? EXTENDED_KEYS_OFF : "") +
           terminal_.attributes_off + terminal_.cursor_normal + terminal_.leave_screen;
  // Armed before raw mode and before the modes are written, so the restore data is in place before
  // anything changes.
  arm_terminal_restore(output_fd_, reset_, input_fd_, saved_termios_);
  enter_raw_mode();
  modes_ = terminal_.enter_screen;
  // Needed only where choose_traits() found letters to draw with, which it looks for only outside
  // UTF-8.
  if (!traits_.line_drawing.empty()) modes_ += terminal_.line_drawing_enable;
  if (mouse) modes_ += MOUSE_ON;
  if (extended_keys) modes_ += EXTENDED_KEYS_ON;
  write_all(output_fd_, modes_);
  started_ = true;
  suspended_ = false;
  // With no frame held, the first draw() counts as a change whatever it contains.
  have_frame_ = false;
  soft_blink_cells_ = 0;
  blink_visible_ = true;
  read_size();
  writer_.reset(rows_, columns_);
  if (too_small_) render();
  return true;
}

void TerminalScreen::choose_traits(const ScreenSetup& setup) {
  traits_ = {};
  // Reads the process's locale, so setlocale() must have been called before start(); the C locale
  // would otherwise apply.
  traits_.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  traits_.bright_background = setup.blink == BlinkSetting::BRIGHT;
  // Without a blink string in the terminal's entry, this stays false and render() counts the
  // blinking cells for toggle_blink() to serve.
  traits_.terminal_blink = setup.blink == BlinkSetting::BLINK && !terminal_.blink.empty();
  traits_.colours = setup.no_colour || terminal_.colours < 8 ? 0 : terminal_.colours;
  if (!traits_.unicode) {
    for (int letter = 0; letter < 128; ++letter) {
      if (terminal_.line_drawing[letter] != 0) traits_.line_drawing += static_cast<char>(letter);
    }
  }
}

// Works from saved_termios_, which must have been read just before.
void TerminalScreen::enter_raw_mode() {
  termios raw = saved_termios_;
  // With these off, Enter arrives as a carriage return, distinct from Ctrl-J, and Ctrl-S and
  // Ctrl-Q arrive as keys.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // a line feed only moves down
  // Without ISIG, Ctrl-C and Ctrl-Z come in as bytes and raise no signal.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(input_fd_, TCSANOW, &raw);
}

void TerminalScreen::stop() {
  if (!started_) return;
  started_ = false;
  if (suspended_) return;  // given back already
  // Queued output goes ahead of the reset, so nothing of the frame lands on the shell's screen.
  write_all(output_fd_, writer_.take() + reset_);
  tcsetattr(input_fd_, TCSADRAIN, &saved_termios_);
  disarm_terminal_restore();
}

// started_ stays set: draw() goes on keeping frames while render() holds back, and resume() shows
// the latest.
void TerminalScreen::suspend() {
  if (!started_ || suspended_) return;
  write_all(output_fd_, writer_.take() + reset_);
  tcsetattr(input_fd_, TCSADRAIN, &saved_termios_);
  disarm_terminal_restore();
  suspended_ = true;
}

void TerminalScreen::resume() {
  if (!started_ || !suspended_) return;
  // Cleared first, since render() below does nothing while it is set.
  suspended_ = false;
  // The shell may have changed the terminal's settings meanwhile: they are what is given back.
  if (tcgetattr(input_fd_, &saved_termios_) != 0) return;
  arm_terminal_restore(output_fd_, reset_, input_fd_, saved_termios_);
  enter_raw_mode();
  write_all(output_fd_, modes_);
  read_size();
  // The writer forgets what it believed was shown, so the next render clears the screen and draws
  // it in full.
  writer_.reset(rows_, columns_);
  render();
}

void TerminalScreen::read_size() {
  winsize size{};
  // A terminal may answer with a size of zero; the entry's own size then stands in.
  if (ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  } else {
    rows_ = terminal_.lines;
    columns_ = terminal_.columns;
  }
  too_small_ = rows_ < ROWS || columns_ < COLUMNS;
  writer_.resize(rows_, columns_);
}

void TerminalScreen::flush() {
  write_all(output_fd_, writer_.take());
}

void TerminalScreen::draw(const pc::Frame& frame) {
  if (!started_ || frame.cells == nullptr) return;
  const bool changed = !have_frame_ || frame.monochrome != frame_.monochrome ||
                       frame.greyscale != frame_.greyscale ||
                       frame.cursor_row != frame_.cursor_row ||
                       frame.cursor_column != frame_.cursor_column ||
                       frame.cursor_visible != frame_.cursor_visible ||
                       std::memcmp(cells_.data(), frame.cells, cells_.size()) != 0;
  if (!changed) return;
  frame_ = frame;
  std::memcpy(cells_.data(), frame.cells, cells_.size());
  // Points at the copy, since the caller's buffer may change or go once draw() returns.
  frame_.cells = cells_.data();
  have_frame_ = true;
  render();
}

void TerminalScreen::render() {
  if (suspended_) return;
  if (too_small_) {
    show_notice();
    return;
  }
  // An overlay can be shown before any frame, over cells that are still zero.
  if (!have_frame_ && !overlay_on_) return;
  CellMode mode;
  mode.monochrome = frame_.monochrome;
  mode.greyscale = frame_.greyscale;
  mode.blink_visible = blink_visible_;
  TerminalWriter::Looks looks;
  soft_blink_cells_ = 0;
  for (int i = 0; i < ROWS * COLUMNS; ++i) {
    // The bottom row starts at cell 24 * 80 = 1920, so cell 1925 takes overlay bytes 10 and 11.
    const bool overlaid = overlay_on_ && i >= (ROWS - 1) * COLUMNS;
    const uint8_t* cell = overlaid ? &overlay_[(i - (ROWS - 1) * COLUMNS) * 2] : &cells_[i * 2];
    // Bit 7 of the attribute means blink, unless the setting makes it a bright background.
    const bool blinks = (cell[1] & 0x80) && !traits_.bright_background;
    if (blinks && !traits_.terminal_blink) ++soft_blink_cells_;
    looks[i] = cell_look(cell[0], cell[1], traits_, mode);
  }
  // A cursor position outside the screen counts as hidden; it would otherwise index past the
  // writer's address table.
  const bool inside = frame_.cursor_row < ROWS && frame_.cursor_column < COLUMNS;
  writer_.show(looks, frame_.cursor_visible && inside, frame_.cursor_row, frame_.cursor_column);
  flush();
}

void TerminalScreen::set_bottom_overlay(const std::array<uint8_t, COLUMNS * 2>& cells) {
  overlay_ = cells;
  overlay_on_ = true;
  if (started_) render();
}

void TerminalScreen::clear_bottom_overlay() {
  if (!overlay_on_) return;
  overlay_on_ = false;
  if (started_) render();
}

void TerminalScreen::toggle_blink() {
  if (!started_ || !have_frame_) return;
  blink_visible_ = !blink_visible_;
  // The phase still flips under the notice, which has nothing that blinks.
  if (!too_small_) render();
}

void TerminalScreen::resize() {
  if (!started_) return;
  read_size();
  render();
}

std::string small_terminal_notice(int columns, int rows, Multiplexer multiplexer) {
  std::string size = std::to_string(columns) + " x " + std::to_string(rows);
  // Only a height of exactly 24 with enough width gets the advice: 80 x 24 does, while 79 x 24 and
  // 80 x 23 get the bare size.
  if (columns >= TerminalScreen::COLUMNS && rows == TerminalScreen::ROWS - 1) {
    size += ": 24 lines of the 25 needed; ";
    switch (multiplexer) {
      case Multiplexer::TMUX:
        size +=
            "inside tmux its status line may take the 25th, and \"tmux set status off\" or a "
            "window a line taller makes room";
        break;
      case Multiplexer::SCREEN:
        size +=
            "inside screen a status line (hardstatus or caption) may take the 25th, and a "
            "window a line taller, or screen without it, makes room";
        break;
      case Multiplexer::NONE:
        size += "a window a line taller makes room";
        break;
    }
  }
  return "pagedial needs a terminal of at least 80 x 25 (this one is " + size +
         "). Keys typed until it is larger are not taken.";
}

void TerminalScreen::show_notice() {
  const std::string notice = small_terminal_notice(columns_, rows_, multiplexer_);
  TerminalWriter::Looks looks;
  CellLook blank;
  blank.foreground = blank.background = NO_COLOUR;
  looks.fill(blank);
  const std::vector<std::string> lines = wrapped(notice, columns_ < COLUMNS ? columns_ : COLUMNS);
  for (size_t r = 0; r < lines.size() && r < static_cast<size_t>(ROWS); ++r) {
    for (size_t c = 0; c < lines[r].size(); ++c) {
      // Looks rows are 80 cells apart however narrow the terminal is. One byte makes one glyph, so
      // the notice must stay ASCII.
      looks[r * COLUMNS + c].glyph = static_cast<unsigned char>(lines[r][c]);
    }
  }
  writer_.show(looks);
  writer_.place_cursor(false, 0, 0);
  flush();
}

void TerminalScreen::bell() {
  if (!started_ || suspended_) return;
  writer_.bell();
  flush();
}

}  // namespace host
