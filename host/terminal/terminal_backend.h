// The modelled PC's back end on a Linux terminal: the real clock, the terminal's keys and mouse,
// the screen through TerminalScreen, the COM ports' host lines and the printer. While the program
// waits it blocks in one poll(2) on the terminal, the lines and the signal pipe.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>

#include "host/common/host_notice.h"
#include "host/common/monotonic_clock.h"
#include "host/lines/host_line.h"
#include "host/terminal/terminal_screen.h"
#include "platform/backend.h"

namespace host {

// What hangs on the machine besides the terminal.
struct TerminalDevices {
  std::array<HostLine*, pc::COM_PORTS> lines{};  // nullptr: no port
  std::function<void(std::span<const uint8_t>)> printer_write;
  std::function<std::string()> printer_flush;  // ends a print job: what went wrong, or empty
  // Whether a paging call is under way, when Ctrl-Z is refused; unset: never.
  std::function<bool()> in_call;
  // Stops the program for the shell's job control and returns once it goes on; false when it
  // cannot be stopped. Unset: stop_for_job_control.
  std::function<bool()> stop_process;
};

// SIGTSTP to the program's process group, as a terminal's suspend key would send it; false when
// the signal is ignored (the program was started so as not to be stopped).
bool stop_for_job_control();

class TerminalBackend : public pc::Backend {
 public:
  // A lone ESC is the Esc key once this long has passed without the rest of a sequence.
  static constexpr uint64_t ESCAPE_DELAY_US = 25000;
  // Keys decoded but not yet taken by the BIOS queue; past this the terminal is left unread.
  static constexpr size_t KEY_BACKLOG_LIMIT = 4096;
  // While the program runs without waiting, the terminal and lines are still looked at this often.
  static constexpr uint64_t BUSY_SERVICE_INTERVAL_US = 1000;

  TerminalBackend(TerminalScreen& screen, int input_fd, TerminalDevices devices,
                  Clock clock = monotonic_us);

  // What the program wrote to standard output.
  const std::string& console() const { return console_; }
  // The terminal answered end of file or an error: it has gone.
  bool terminal_gone() const { return terminal_gone_; }
  // Tells the user something at once over the bottom row, with the bell when no notice was
  // showing; it stays until the next key. A line's dropped characters are told this way.
  void raise_notice(const std::string& text);
  const HostNotice& notice() const { return notice_; }

  // pc::Backend
  uint64_t now_us() override;
  void idle_until(uint64_t deadline_us, bool awaiting_key) override;
  bool next_keystroke(pc::Keystroke& key) override;
  bool next_mouse_release(pc::MouseRelease& release) override;
  bool mouse_present() override { return true; }
  bool take_break() override;
  bool hung_up() override { return hung_up_; }
  void present(const pc::Frame& frame) override;
  void bell() override;
  void console_text(std::span<const char> text) override {
    console_.append(text.data(), text.size());
  }
  pc::SerialLine* serial_line(int com_index) override;
  void printer_write(std::span<const uint8_t> bytes) override;
  void printer_flush() override;

 private:
  // One wait on everything: returns when something is ready or the clock reaches `until`.
  void service_io(uint64_t until);
  uint64_t next_wakeup(uint64_t until, uint64_t now);
  void read_terminal(uint64_t now);
  void decode_pending(bool complete);
  void handle_signals();
  void suspend();
  bool call_under_way() const;
  void service_lines(uint64_t now);
  // A stop request has come (hang-up, terminate, the terminal gone, Ctrl-Break): every line
  // drops DTR at once, before the program gets to its way out.
  void hang_up_lines();
  // A notice of every line whose count of dropped characters has grown since the last key.
  void watch_dropped();
  void dismiss_notice();

  TerminalScreen& screen_;
  int input_fd_;
  TerminalDevices devices_;
  Clock clock_;

  std::string pending_input_;  // bytes that begin a sequence not yet complete
  uint64_t pending_since_us_ = 0;
  std::deque<pc::Keystroke> keys_;
  std::deque<pc::MouseRelease> releases_;
  bool break_ = false;
  // A SIGINT ends the program as it always has: it is a Ctrl-Break that a second one follows once
  // the program waits again, so that the notice over unsaved edits does not keep the program.
  bool break_again_ = false;
  bool hung_up_ = false;
  bool terminal_gone_ = false;
  uint64_t last_service_us_ = 0;
  uint64_t next_blink_us_ = 0;  // 0: the screen has nothing to blink
  std::string console_;
  HostNotice notice_;
  std::array<uint64_t, pc::COM_PORTS> dropped_told_{};   // each line's count at the last key
  std::array<uint64_t, pc::COM_PORTS> dropped_shown_{};  // and at its last notice
};

}  // namespace host
