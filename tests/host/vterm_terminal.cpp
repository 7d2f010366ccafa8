/*
 * Joins a pty to libvterm so that a test can draw on the slave side and then ask what a terminal
 * would show. A background thread moves bytes from the master into a buffer guarded by a lock;
 * pump() takes that buffer and feeds it to the emulator on the caller's thread. The screen, cursor
 * and bell queries therefore show the state as of the last pump(), not what has just been written.
 * Keys go the other way, from type() through the master to the slave.
 */
#include "tests/host/vterm_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/cp437.h"

namespace host_test {

VtermTerminal::VtermTerminal(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Non-blocking, so that the read loop in drain_master() ends when the pty is empty instead of
  // waiting with the lock held.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Each stream gets its own duplicate of the slave, since fclose() closes the descriptor under
  // it; slave_ stays open and is closed separately.
  output_ = fdopen(dup(slave_), "w");
  input_ = fdopen(dup(slave_), "r");
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_enable_altscreen(screen_, 1);
  // Static because libvterm keeps the pointer to this table, not a copy of it.
  static const VTermScreenCallbacks callbacks = {
      nullptr, nullptr, nullptr, &VtermTerminal::on_property, &VtermTerminal::on_bell,
      nullptr, nullptr, nullptr};
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
  // Started last, once the descriptors are set. The 5 ms poll limit lets the loop notice a cleared
  // draining_ even when nothing is written.
  drainer_ = std::thread([this] {
    while (draining_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) drain_master();
    }
  });
}

void VtermTerminal::stop_draining() {
  draining_ = false;
  // The joinable() test makes a second call harmless, as when the destructor follows hang_up().
  if (drainer_.joinable()) drainer_.join();
}

bool VtermTerminal::drain_master() {
  const std::lock_guard<std::mutex> hold(drain_lock_);
  bool any = false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    // Ends the loop on an empty pty (EAGAIN), on end of file and on an error alike.
    if (n <= 0) break;
    drained_.append(buffer, static_cast<size_t>(n));
    any = true;
  }
  return any;
}

VtermTerminal::~VtermTerminal() {
  // The thread must be joined before master_ is closed, or it could poll a closed descriptor.
  stop_draining();
  if (output_) fclose(output_);
  if (input_) fclose(input_);
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  vterm_free(vterm_);
}

int VtermTerminal::on_property(VTermProp property, VTermValue* value, void* user) {
  auto* self = static_cast<VtermTerminal*>(user);
  if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
  if (property == VTERM_PROP_MOUSE) self->mouse_mode_ = value->number;
  return 1;
}

int VtermTerminal::on_bell(void* user) {
  ++static_cast<VtermTerminal*>(user)->bells_;
  return 1;
}

std::string VtermTerminal::pump() {
  std::string bytes;
  // Picks up bytes the thread has not taken yet. After hang_up() master_ is -1, and only what was
  // already drained is left to feed.
  if (master_ >= 0) drain_master();
  {
    // The lock covers just the swap, so the thread can go on draining while libvterm parses.
    const std::lock_guard<std::mutex> hold(drain_lock_);
    bytes.swap(drained_);
  }
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
  return bytes;
}

void VtermTerminal::type(const std::string& bytes) {
  // A short write throws too, which can happen on the non-blocking master when the pty's input is
  // full.
  if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("writing to the pty failed");
  }
}

void VtermTerminal::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
  vterm_set_size(vterm_, rows, columns);
}

void VtermTerminal::hang_up() {
  stop_draining();
  close(master_);
  master_ = -1;
}

VTermScreenCell VtermTerminal::cell(int row, int column) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
  return c;
}

char32_t VtermTerminal::glyph(int row, int column) const {
  const VTermScreenCell c = cell(row, column);
  // An empty cell holds 0 and reads as a blank. Only the first code point of a cell is returned,
  // so combining marks are dropped.
  return c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
}

std::string VtermTerminal::row_text(int row) const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(vterm_, &rows, &columns);
  std::string text;
  for (int c = 0; c < columns; ++c) append_utf8(text, glyph(row, c));
  return text;
}

int VtermTerminal::foreground(int row, int column) const {
  const VTermScreenCell c = cell(row, column);
  // The union in the colour holds a palette index only when the indexed test passes, so it is
  // checked before idx is read.
  if (VTERM_COLOR_IS_DEFAULT_FG(&c.fg) || !VTERM_COLOR_IS_INDEXED(&c.fg)) return -1;
  return c.fg.indexed.idx;
}

int VtermTerminal::background(int row, int column) const {
  const VTermScreenCell c = cell(row, column);
  if (VTERM_COLOR_IS_DEFAULT_BG(&c.bg) || !VTERM_COLOR_IS_INDEXED(&c.bg)) return -1;
  return c.bg.indexed.idx;
}

int VtermTerminal::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row;
}

int VtermTerminal::cursor_column() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col;
}

}  // namespace host_test
