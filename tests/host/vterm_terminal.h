// An in-process terminal for the terminal back end's tests: a pty whose slave the back end draws
// on and reads keys from, and libvterm fed with everything written to it.
#pragma once

#include <vterm.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "host/terminal/terminal_screen.h"

namespace host_test {

class VtermTerminal {
 public:
  VtermTerminal(int rows, int columns);
  ~VtermTerminal();
  VtermTerminal(const VtermTerminal&) = delete;
  VtermTerminal& operator=(const VtermTerminal&) = delete;

  FILE* output() const { return output_; }  // the back end's side, for drawing
  FILE* input() const { return input_; }    // the back end's side, for reading keys
  int slave_fd() const { return slave_; }
  int master_fd() const { return master_; }

  // Feeds libvterm what was written since the last call and returns those bytes.
  std::string pump();
  // The keyboard: bytes the terminal sends to the program.
  void type(const std::string& bytes);
  // Changes the size of the pty and of the emulated screen.
  void resize(int rows, int columns);
  // The far side goes away, as when a terminal window is closed.
  void hang_up();
  // Stops the thread that takes what the back end writes; pump() reads it from then on. Before a
  // fork: a child must not inherit a lock the thread held.
  void stop_draining();

  // --- what the terminal shows ---
  std::string row_text(int row) const;  // UTF-8, blanks for empty cells
  char32_t glyph(int row, int column) const;
  VTermScreenCell cell(int row, int column) const;
  int foreground(int row, int column) const;  // palette index, -1 for default or RGB
  int background(int row, int column) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }
  int mouse_mode() const { return mouse_mode_; }
  int bells() const { return bells_; }

 private:
  static int on_property(VTermProp property, VTermValue* value, void* user);
  static int on_bell(void* user);
  // Moves what the pty holds into `drained_`, under the lock; true when anything came.
  bool drain_master();

  int master_ = -1;
  int slave_ = -1;
  FILE* output_ = nullptr;
  FILE* input_ = nullptr;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursor_visible_ = true;
  int mouse_mode_ = 0;
  int bells_ = 0;
  // A pty holds only a few kilobytes: a thread keeps taking what the back end writes, so that a
  // large frame never blocks it.
  std::mutex drain_lock_;
  std::string drained_;
  std::atomic<bool> draining_{true};
  std::thread drainer_;
};

// The terminal screen's set-up for drawing on `terminal` as a terminal of `type`.
inline host::ScreenSetup screen_setup(const VtermTerminal& terminal,
                                      const char* type = "xterm-256color") {
  host::ScreenSetup setup;
  setup.output = terminal.output();
  setup.input = terminal.input();
  setup.terminal_type = type;
  return setup;
}

}  // namespace host_test
