/*
 * Runs the COM lines and the signals from one place, service_io(), which polls, takes pending
 * signals and then services the lines. Both clock reads and waits lead there, so a program that
 * computes without waiting still keeps its lines moving. Signals are kept as flags: a break is
 * cleared once taken, while a hang-up stays set for the rest of the run.
 */
#include "host/commands/headless_backend.h"

#include <poll.h>

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "host/common/signals.h"

namespace host {

HeadlessBackend::HeadlessBackend(const std::array<HostLine*, pc::COM_PORTS>& lines, Clock clock)
    : lines_(lines), clock_(std::move(clock)) {
  last_service_us_ = clock_();
}

uint64_t HeadlessBackend::now_us() {
  const uint64_t now = clock_();
  // The time passed is already reached, so the poll inside does not block.
  if (now - last_service_us_ >= BUSY_SERVICE_INTERVAL_US) service_io(now);
  return now;
}

void HeadlessBackend::idle_until(uint64_t deadline_us, bool /*awaiting_key*/) {
  // A break not yet taken must not be slept on: returning lets the program come round to
  // take_break().
  if (break_) return;
  service_io(deadline_us);
}

void HeadlessBackend::service_io(uint64_t until) {
  uint64_t now = clock_();
  last_service_us_ = now;
  uint64_t wake = until;
  std::vector<pollfd> fds;
  fds.push_back({signal_wake_fd(), POLLIN, 0});
  for (HostLine* line : lines_) {
    if (!line) continue;
    wake = std::min(wake, line->next_timer_us());
    const short events = static_cast<short>(POLLIN | (line->wants_output() ? POLLOUT : 0));
    fds.push_back({line->wait_fd(), events, 0});
  }
  timespec timeout{};
  if (wake != pc::NEVER) {
    // A wake time already past gives a zero wait, not a wrapped unsigned one; 2500000 us becomes 2
    // s and 500000000 ns.
    const uint64_t wait = wake > now ? wake - now : 0;
    timeout.tv_sec = static_cast<time_t>(wait / 1000000u);
    timeout.tv_nsec = static_cast<long>(wait % 1000000u) * 1000;
  }
  const int ready = ppoll(fds.data(), fds.size(), wake == pc::NEVER ? nullptr : &timeout, nullptr);
  if (ready > 0 && fds[0].revents) {
    const PendingSignals pending = take_pending_signals();
    if (pending.hang_up) hung_up_ = true;
    if (pending.interrupt) break_ = true;
    // As in the editor: a modem hangs up at once, whatever the program still has to do.
    if (pending.hang_up || pending.interrupt) {
      for (HostLine* line : lines_) {
        if (line) line->hang_up();
      }
    }
  }
  // Lines are serviced even when the poll timed out, since a line's timer may be what ended it.
  now = clock_();
  for (HostLine* line : lines_) {
    if (line) line->service(now);
  }
}

bool HeadlessBackend::hung_up() {
  if (hung_up_) return true;
  for (const HostLine* line : lines_) {
    std::string message;
    LineRefusal why = LineRefusal::NONE;
    if (line && line->refused(message, why)) return true;
  }
  return false;
}

bool HeadlessBackend::take_break() {
  return std::exchange(break_, false);
}

pc::SerialLine* HeadlessBackend::serial_line(int com_index) {
  if (com_index < 0 || com_index >= pc::COM_PORTS) return nullptr;
  return lines_[com_index];
}

}  // namespace host
