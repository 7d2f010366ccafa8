/*
 * Moves bytes between two in-memory queues and a non-blocking descriptor, and outlives the loss of
 * what is at its far end. transmit() queues a character and tries to write at once; service()
 * reads into the input queue, which receive() empties one character at a time, and writes what is
 * still waiting. A failed read or write ends in peer_gone(), which closes the descriptor and sets
 * the time from which service() may try again. close() comes before destruction when pending
 * output matters, as the destructor closes the descriptor without draining.
 */
#include "host/lines/fd_line.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/common/errno_text.h"
#include "host/common/host_notice.h"
#include "host/common/monotonic_clock.h"

namespace host {

FdLine::FdLine(std::string name, int fd) : name_(std::move(name)), fd_(fd), connected_(fd >= 0) {}

FdLine::~FdLine() {
  close_descriptor();
}

void FdLine::transmit(uint8_t byte) {
  if (!connected()) {
    ++dropped_sent_;
    return;
  }
  // A full queue drops the new character, not the oldest, so what is already queued goes out in
  // order and without gaps.
  if (output_.size() >= OUTPUT_LIMIT) {
    ++dropped_overflow_;
    return;
  }
  output_.push_back(byte);
  flush_output();
}

bool FdLine::receive(uint8_t& byte, uint8_t& errors) {
  if (input_.empty()) return false;
  byte = input_.front().byte;
  errors = input_.front().errors;
  input_.pop_front();
  return true;
}

void FdLine::service(uint64_t now_us) {
  // Kept before anything else runs: attach() and peer_gone() have no clock of their own and
  // measure from this time.
  last_service_us_ = now_us;
  if (!connected() && reconnects() && !closed_ && now_us >= retry_at_us_) try_again(now_us);
  if (!connected()) return;
  read_available();
  // Asked again because the read may have found the end of the stream and closed the descriptor.
  if (connected()) flush_output();
}

uint64_t FdLine::next_timer_us() const {
  return !connected() && reconnects() && !closed_ ? retry_at_us_ : pc::NEVER;
}

// Takes ownership of `fd`. The back-off is left as it has grown; peer_gone() resets it only if
// this connection turns out to last.
void FdLine::attach(int fd) {
  close_descriptor();
  fd_ = fd;
  connected_ = true;
  attached_at_us_ = last_service_us_;
  ++returns_;
}

void FdLine::take_over(int fd) {
  close_descriptor();
  fd_ = fd;
  connected_ = true;
  attached_at_us_ = last_service_us_;
}

void FdLine::let_go_descriptor() {
  discard_output();
  close_descriptor();
  connected_ = false;
}

void FdLine::retry_later(uint64_t now_us) {
  // The current wait is used before it doubles, so successive failures wait 100, 200, 400 and 800
  // ms, then 1 s each time, as 1.6 s is capped.
  retry_at_us_ = now_us + backoff_us_;
  backoff_us_ = std::min(backoff_us_ * 2, LAST_RETRY_US);
}

void FdLine::read_available() {
  uint8_t buffer[4096];
  // Whatever comes is read, so that the descriptor does not stay ready; push_received() keeps
  // no more than INPUT_LIMIT characters, as a UART overruns.
  while (connected()) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      received_ += static_cast<uint64_t>(got);
      take_input(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) {
      // A read of 0 is the end of the stream. With EAGAIN or EINTR the line stays connected and
      // the next service() reads on.
      peer_gone(end_of_input());
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      gone_with(errno);
    }
    return;
  }
}

void FdLine::take_input(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) push_received(data[i], 0);
}

void FdLine::push_received(uint8_t byte, uint8_t errors) {
  if (input_.size() >= INPUT_LIMIT) {
    ++dropped_received_;
    overrun_ = true;
    return;
  }
  // The mark goes on the first character kept after a loss, so the program learns of the gap at
  // the place where it happened.
  if (overrun_) errors |= pc::RX_OVERRUN;
  overrun_ = false;
  input_.push_back({byte, errors});
}

ssize_t FdLine::write_bytes(const uint8_t* data, size_t size) {
  return ::write(fd_, data, size);
}

void FdLine::flush_output() {
  while (connected() && !output_.empty()) {
    uint8_t chunk[4096];
    const size_t size = std::min(output_.size(), sizeof chunk);
    std::copy_n(output_.begin(), size, chunk);
    const ssize_t written = write_bytes(chunk, size);
    if (written > 0) {
      sent_ += static_cast<uint64_t>(written);
      // A write may take only part of the chunk; the rest stays at the front of the queue for the
      // next round.
      output_.erase(output_.begin(), output_.begin() + written);
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // A write of 0 bytes counts as a departure too, since trying it again here could loop without
    // end.
    peer_gone(end_of_input() + " (" + (written < 0 ? errno_text(errno) : "no progress") + ")");
  }
}

void FdLine::drain(uint64_t deadline_us) {
  flush_output();
  while (connected() && !output_.empty()) {
    const uint64_t now = monotonic_us();
    if (now >= deadline_us) return;
    pollfd p{fd_, POLLOUT, 0};
    // Rounded up to whole milliseconds: with 1 us left, (1 + 999) / 1000 waits 1 ms, where
    // rounding down would give 0 and spin until the deadline.
    const int wait_ms = static_cast<int>((deadline_us - now + 999) / 1000);
    if (::poll(&p, 1, wait_ms) <= 0) return;
    flush_output();
  }
}

void FdLine::discard_output() {
  dropped_sent_ += output_.size();
  output_.clear();
}

void FdLine::peer_gone(const std::string& why) {
  // A failed try while the line is already away is no new departure.
  if (connected_) ++departures_;
  // Only the first departure's reason and sent count are kept; dropped_text() builds its message
  // on them.
  if (gone_why_.empty()) {
    gone_why_ = why;
    sent_when_gone_ = sent_;
  }
  connected_ = false;
  discard_output();
  close_descriptor();
  // One that stayed a while is tried again soon; one that keeps going at once, less and less
  // often (a server that takes the connection and drops it when its port is busy).
  if (last_service_us_ - attached_at_us_ >= LAST_RETRY_US) backoff_us_ = FIRST_RETRY_US;
  // Set even for a line that does not reconnect; service() and next_timer_us() then ignore it.
  retry_later(last_service_us_);
}

void FdLine::gone_with(int error) {
  peer_gone(end_of_input() + " (" + errno_text(error) + ")");
}

void FdLine::close_descriptor() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FdLine::close() {
  if (closed_) return;
  // Set before draining, so that a peer lost during the drain is not tried again.
  closed_ = true;
  drain(monotonic_us() + DRAIN_US);
  discard_output();
  close_descriptor();
}

std::string FdLine::dropped_text() const {
  if (!gone_why_.empty()) {
    std::string text = name_ + ": " + gone_why_ + " after " + std::to_string(sent_when_gone_) +
                       " characters were sent";
    if (returns_ == 0) {
      return text + "; " + std::to_string(dropped_sent_) + " sent afterwards were dropped\n";
    }
    text += "; it came back" + (returns_ > 1 ? " " + std::to_string(returns_) + " times" : "");
    return text + "; " + std::to_string(dropped_sent_) + " sent while it was away were dropped\n";
  }
  if (dropped_sent_ > 0) {
    return name_ + ": " + std::to_string(dropped_sent_) + " characters could not be sent\n";
  }
  return {};
}

std::string FdLine::dropped_notice(uint64_t count) const {
  // The port and the count first: a long device path may not fit on the line.
  const size_t space = name_.find(' ');
  return name_.substr(0, space) + ": " + characters_dropped(count) + ", " +
         (connected() ? "the device takes them too slowly" : absent_text()) + " (" +
         name_.substr(space + 1) + ")";
}

std::string FdLine::report() const {
  std::string text = dropped_text();
  if (dropped_overflow_ > 0) {
    text += name_ + ": " + std::to_string(dropped_overflow_) +
            " characters were dropped because the device took them too slowly\n";
  }
  if (dropped_received_ > 0) {
    text += name_ + ": " + std::to_string(dropped_received_) +
            " received characters were lost because they came faster than the port takes them\n";
  }
  return text;
}

}  // namespace host
