#include "host/terminal/terminal_backend.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "host/common/signals.h"
#include "host/terminal/key_decoder.h"

namespace host {

TerminalBackend::TerminalBackend(TerminalScreen& screen, int input_fd, TerminalDevices devices,
                                 Clock clock)
    : screen_(screen), input_fd_(input_fd), devices_(std::move(devices)), clock_(std::move(clock)) {
  last_service_us_ = clock_();
}

uint64_t TerminalBackend::now_us() {
  const uint64_t now = clock_();
  if (now - last_service_us_ >= BUSY_SERVICE_INTERVAL_US) service_io(now);
  return now;
}

void TerminalBackend::idle_until(uint64_t deadline_us, bool awaiting_key) {
  // The program waits again after a SIGINT's first Ctrl-Break: the second comes now.
  if (break_again_ && !break_) {
    break_again_ = false;
    break_ = true;
  }
  // Input already decoded is taken by the machine first; waiting now would only delay it.
  if (break_ || !releases_.empty() || (awaiting_key && !keys_.empty())) return;
  service_io(deadline_us);
}

uint64_t TerminalBackend::next_wakeup(uint64_t until, uint64_t now) {
  uint64_t wake = until;
  if (!pending_input_.empty()) wake = std::min(wake, pending_since_us_ + ESCAPE_DELAY_US);
  if (screen_.blinks_itself() && !terminal_gone_) {
    if (next_blink_us_ == 0) next_blink_us_ = now + TerminalScreen::BLINK_HALF_PERIOD_US;
    wake = std::min(wake, next_blink_us_);
  } else {
    next_blink_us_ = 0;
  }
  for (HostLine* line : devices_.lines) {
    if (line) wake = std::min(wake, line->next_timer_us());
  }
  return wake;
}

void TerminalBackend::service_io(uint64_t until) {
  uint64_t now = clock_();
  const uint64_t wake = next_wakeup(until, now);

  std::vector<pollfd> fds;
  const bool read_keys = !terminal_gone_ && keys_.size() < KEY_BACKLOG_LIMIT;
  fds.push_back({read_keys ? input_fd_ : -1, POLLIN, 0});
  fds.push_back({signal_wake_fd(), POLLIN, 0});
  for (HostLine* line : devices_.lines) {
    const int fd = line ? line->wait_fd() : -1;
    const short events = static_cast<short>(POLLIN | (line && line->wants_output() ? POLLOUT : 0));
    fds.push_back({fd, events, 0});
  }
  timespec timeout{};
  timespec* timeout_pointer = nullptr;
  if (wake != pc::NEVER) {
    const uint64_t wait = wake > now ? wake - now : 0;
    timeout.tv_sec = static_cast<time_t>(wait / 1000000u);
    timeout.tv_nsec = static_cast<long>(wait % 1000000u) * 1000;
    timeout_pointer = &timeout;
  }
  const int ready = ppoll(fds.data(), fds.size(), timeout_pointer, nullptr);
  // Stamped after the wait, so that the next busy look at the terminal is a millisecond from now.
  now = clock_();
  last_service_us_ = now;
  if (ready > 0 && fds[0].revents) read_terminal(now);
  if (ready > 0 && fds[1].revents) handle_signals();
  if (!pending_input_.empty() && now >= pending_since_us_ + ESCAPE_DELAY_US) decode_pending(true);
  if (next_blink_us_ != 0 && now >= next_blink_us_) {
    screen_.toggle_blink();
    next_blink_us_ = now + TerminalScreen::BLINK_HALF_PERIOD_US;
  }
  service_lines(now);
}

void TerminalBackend::read_terminal(uint64_t now) {
  char buffer[4096];
  const ssize_t n = read(input_fd_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // End of file or an error: whoever was at the terminal has gone.
    terminal_gone_ = true;
    hung_up_ = true;
    hang_up_lines();
    return;
  }
  pending_input_.append(buffer, static_cast<size_t>(n));
  pending_since_us_ = now;
  decode_pending(false);
}

void TerminalBackend::decode_pending(bool complete) {
  const DecodedInput decoded = decode_terminal_input(pending_input_, screen_.traits().unicode,
                                                     complete, &screen_.terminal_keys());
  // While the screen cannot be shown, nothing typed or clicked reaches the program, which would
  // act on it unseen: the bell says so, once for what came at once. Ctrl-C still leaves, and
  // Ctrl-Z still suspends.
  bool held_back = false;
  for (const InputEvent& event : decoded.events) {
    if (screen_.too_small() && event.kind != InputKind::BREAK && event.kind != InputKind::SUSPEND) {
      held_back = true;
      continue;
    }
    switch (event.kind) {
      case InputKind::KEY:
        keys_.push_back(event.key);
        dismiss_notice();
        break;
      case InputKind::MOUSE_RELEASE:
        releases_.push_back(event.release);
        dismiss_notice();
        break;
      case InputKind::BREAK:
        break_ = true;
        if (call_under_way()) hang_up_lines();
        dismiss_notice();  // what the program says of it (unsaved edits) is on the bottom row
        break;
      case InputKind::SUSPEND:
        suspend();
        break;
    }
  }
  pending_input_.erase(0, decoded.consumed);
  // A character the PC has no code for (€, Ł, 中) cannot be typed: the bell says so.
  if (held_back || decoded.untypable > 0) screen_.bell();
}

// A Ctrl-Break outside a call may only bring up the editor's notice of unsaved edits, after which
// the program goes on with its lines as they were; during one the lines are hung up at once.
bool TerminalBackend::call_under_way() const {
  return !devices_.in_call || devices_.in_call();
}

bool stop_for_job_control() {
  struct sigaction current {};
  if (sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return false;
  return ::kill(0, SIGTSTP) == 0;
}

// Ctrl-Z: the terminal given back while the shell holds the program stopped, and the screen
// drawn again as it was when it goes on. A call under way is not left hanging: the bell refuses.
void TerminalBackend::suspend() {
  if (devices_.in_call && devices_.in_call()) {
    screen_.bell();
    return;
  }
  screen_.suspend();
  const bool stopped = devices_.stop_process ? devices_.stop_process() : stop_for_job_control();
  screen_.resume();
  if (!stopped) screen_.bell();
}

void TerminalBackend::handle_signals() {
  const PendingSignals pending = take_pending_signals();
  if (pending.hang_up) hung_up_ = true;
  if (pending.interrupt) break_ = break_again_ = true;
  if (pending.hang_up || (pending.interrupt && call_under_way())) hang_up_lines();
  if (pending.resize && !terminal_gone_) screen_.resize();
}

void TerminalBackend::service_lines(uint64_t now) {
  for (HostLine* line : devices_.lines) {
    if (line) line->service(now);
  }
  watch_dropped();
}

void TerminalBackend::raise_notice(const std::string& text) {
  if (terminal_gone_) return;
  const bool fresh = notice_.show(text);
  screen_.set_bottom_overlay(notice_.cells());
  if (fresh) screen_.bell();
}

void TerminalBackend::dismiss_notice() {
  for (int com = 0; com < pc::COM_PORTS; ++com) {
    if (devices_.lines[com]) dropped_told_[com] = devices_.lines[com]->dropped_count();
  }
  if (!notice_.showing()) return;
  notice_.dismiss();
  screen_.clear_bottom_overlay();
}

void TerminalBackend::watch_dropped() {
  // A program on its way out drops what it still sends; the report after the run says so.
  if (hung_up_ || break_) return;
  for (int com = 0; com < pc::COM_PORTS; ++com) {
    const HostLine* line = devices_.lines[com];
    if (!line) continue;
    const uint64_t dropped = line->dropped_count();
    // Told as the line is when they are dropped: what it becomes later is not why.
    if (dropped > dropped_told_[com] && dropped != dropped_shown_[com]) {
      dropped_shown_[com] = dropped;
      raise_notice(line->dropped_notice(dropped - dropped_told_[com]));
    }
  }
}

void TerminalBackend::hang_up_lines() {
  for (HostLine* line : devices_.lines) {
    if (line) line->hang_up();
  }
}

bool TerminalBackend::next_keystroke(pc::Keystroke& key) {
  if (keys_.empty()) return false;
  key = keys_.front();
  keys_.pop_front();
  return true;
}

bool TerminalBackend::next_mouse_release(pc::MouseRelease& release) {
  if (releases_.empty()) return false;
  release = releases_.front();
  releases_.pop_front();
  return true;
}

bool TerminalBackend::take_break() {
  const bool taken = break_;
  break_ = false;
  return taken;
}

void TerminalBackend::present(const pc::Frame& frame) {
  if (!terminal_gone_) screen_.draw(frame);
}

void TerminalBackend::bell() {
  if (!terminal_gone_) screen_.bell();
}

pc::SerialLine* TerminalBackend::serial_line(int com_index) {
  if (com_index < 0 || com_index >= pc::COM_PORTS) return nullptr;
  return devices_.lines[com_index];
}

void TerminalBackend::printer_write(std::span<const uint8_t> bytes) {
  if (devices_.printer_write) devices_.printer_write(bytes);
}

void TerminalBackend::printer_flush() {
  if (!devices_.printer_flush) return;
  // A printer that failed is told now, while the user is still at the list.
  const std::string failure = devices_.printer_flush();
  if (!failure.empty()) raise_notice(failure);
}

}  // namespace host
