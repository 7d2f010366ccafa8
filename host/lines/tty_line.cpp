#include "host/lines/tty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "host/common/errno_text.h"
#include "host/common/exclusive_devices.h"
#include "host/common/lock_holder.h"
#include "host/common/monotonic_clock.h"
#include "host/common/signals.h"

namespace host {

namespace {

// How often a waiter tries a device again when no event may tell it is free.
constexpr uint64_t RETRY_FIRST_US = 250000;
constexpr uint64_t RETRY_BEHIND_US = 1000000;

struct SpeedEntry {
  uint32_t baud;
  speed_t speed;
};
constexpr SpeedEntry SPEEDS[] = {
    {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

std::string open_failure(const std::string& path, int error, bool& busy) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "there is no device " + path;
    case EACCES:
    case EPERM:
      return "no permission to open " + path + " (its group, often dialout, must include you)";
    case EBUSY:  // held exclusively: the holder's flock names it
      busy = true;
      return path + " is in use by another program" + holder_text(flock_holder(path));
    default:
      return "cannot open " + path + ": " + errno_text(error);
  }
}

}  // namespace

speed_t nearest_speed(uint32_t baud) {
  const SpeedEntry* best = &SPEEDS[0];
  for (const SpeedEntry& entry : SPEEDS) {
    if (std::abs(static_cast<int64_t>(entry.baud) - baud) <
        std::abs(static_cast<int64_t>(best->baud) - baud)) {
      best = &entry;
    }
  }
  return best->speed;
}

TtyDevice open_tty_device(const std::string& path, const std::string& lock_folder) {
  TtyDevice device;
  if (!lock_folder.empty()) {
    switch (device.lock.take(lock_folder, path)) {
      case UucpLock::Outcome::TAKEN:
        break;
      case UucpLock::Outcome::HELD:
        device.busy = true;
        device.error = path + " is in use by another program" + holder_text(device.lock.holder()) +
                       ": lock file " + device.lock.why();
        return device;
      case UucpLock::Outcome::UNAVAILABLE:
        device.warning = device.lock.why() +
                         ": other programs that go by UUCP lock files are not told that "
                         "pagedial uses " +
                         path;
        break;
    }
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    device.error = open_failure(path, errno, device.busy);
    device.lock.release();
    return device;
  }
  const auto fail = [&](const std::string& message) {
    release_exclusive(fd);
    ::close(fd);
    device.lock.release();
    device.error = message;
    return std::move(device);
  };
  if (!::isatty(fd)) return fail(path + " is not a serial device");
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      device.busy = true;
      return fail(path + " is in use by another program" + holder_text(flock_holder(fd)));
    }
    return fail("cannot lock " + path + ": " + errno_text(errno));
  }
  // As serial tools do: no one else may open it while we hold it.
  if (!hold_exclusive(fd)) return fail("cannot take " + path + ": " + errno_text(errno));
  if (::tcgetattr(fd, &device.saved) != 0) {
    return fail("cannot read the settings of " + path + ": " + errno_text(errno));
  }
  termios raw = device.saved;
  ::cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD | HUPCL;  // HUPCL: leaving drops DTR, and the modem hangs up
  raw.c_cflag &= ~CRTSCTS;
  // VMIN 1 with O_NONBLOCK: no data reads as EAGAIN, so a read of 0 means the device hung up.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::cfsetispeed(&raw, B1200);
  ::cfsetospeed(&raw, B1200);
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    return fail("cannot set up " + path + ": " + errno_text(errno));
  }
  device.fd = fd;
  return device;
}

TtyDevice open_tty_device_if_first(const std::string& path, const std::string& lock_folder,
                                   TurnQueue& turn, std::string& holder, bool& first) {
  int ahead = 0;
  first = turn.first(ahead);
  if (first) {
    // The events of this try's own opens and closes are no news.
    turn.drain_events();
    TtyDevice device = open_tty_device(path, lock_folder);
    turn.drain_events();
    if (device.fd < 0 && device.busy) holder = device.error;
    return device;
  }
  // Behind others, only told who holds it: the device is not opened out of turn.
  long pid = flock_holder(path);
  if (pid == 0 && !lock_folder.empty()) pid = uucp_lock_holder(lock_folder, path);
  const std::string pages = ahead == 1 ? "1 page" : std::to_string(ahead) + " pages";
  holder = (pid ? path + " is in use by another program" + holder_text(pid) + "; "
                : path + " is free, but ") +
           pages + " came before this one";
  TtyDevice device;
  device.busy = true;
  device.error = holder;
  return device;
}

namespace {

std::string seconds_text(uint64_t wait_us) {
  return std::to_string((wait_us + 999999) / 1000000) + " s";
}

}  // namespace

TtyDevice open_tty_device_in_turn(const std::string& path, const std::string& lock_folder,
                                  uint64_t wait_us,
                                  const std::function<void(const std::string&)>& waiting,
                                  TurnQueue& turn, LineRefusal& refusal) {
  refusal = LineRefusal::NONE;
  if (wait_us == 0) {
    TtyDevice device = open_tty_device(path, lock_folder);
    if (device.busy) refusal = LineRefusal::BUSY;
    return device;
  }
  if (!lock_folder.empty()) turn.join(lock_folder, path);
  turn.watch_device(path);
  const uint64_t deadline = monotonic_us() + wait_us;
  const std::string seconds = seconds_text(wait_us);
  for (bool told = false;;) {
    std::string holder;  // what this try found
    bool first = false;
    TtyDevice device = open_tty_device_if_first(path, lock_folder, turn, holder, first);
    if (device.fd >= 0 || !device.busy) return device;
    const uint64_t now = monotonic_us();
    if (now >= deadline) {
      device.error = holder + "; waited " + seconds + " for its turn";
      refusal = LineRefusal::BUSY;
      return device;
    }
    if (!told && waiting) waiting(holder + "; waiting up to " + seconds + " for its turn");
    told = true;
    // A holder that is no pagedial of ours may let go without an event: the first waiter tries
    // again often, the others rely on the queue's events and look now and then.
    const uint64_t pause_us = std::min(deadline - now, first ? RETRY_FIRST_US : RETRY_BEHIND_US);
    pollfd fds[] = {{turn.events_fd(), POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>((pause_us + 999) / 1000)) > 0) {
      if (fds[1].revents & POLLIN) {
        const PendingSignals pending = take_pending_signals();
        if (pending.hang_up || pending.interrupt) {
          TtyDevice stopped;
          stopped.error = "stopped while waiting for " + path;
          refusal = LineRefusal::STOPPED;
          return stopped;
        }
      }
      turn.drain_events();
    }
  }
}

std::unique_ptr<HostLine> open_tty_line(const std::string& path, int com_number,
                                        const LineOptions& options, std::string& error,
                                        LineRefusal& refusal) {
  refusal = LineRefusal::NONE;
  // What can be told without opening it (which would take it from whoever holds it now): the
  // rest is found when the program first sends.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || ::access(path.c_str(), R_OK | W_OK) != 0) {
    bool busy = false;
    error = open_failure(path, errno, busy);
    return nullptr;
  }
  if (!S_ISCHR(info.st_mode)) {
    error = path + " is not a serial device";
    return nullptr;
  }
  TtyTaking taking;
  taking.lock_folder = options.lock_folder;
  taking.wait_us = options.wait_us;
  taking.waiting = options.waiting;
  taking.in_background = options.wait_in_background;
  const std::string port = "COM" + std::to_string(com_number);
  return std::make_unique<TtyLine>(port + " tty:" + path, path, std::move(taking));
}

TtyLine::TtyLine(std::string name, int fd, const termios& saved, std::string path)
    : FdLine(std::move(name), fd), saved_(saved), path_(std::move(path)) {
  apply(format_);
}

TtyLine::TtyLine(std::string name, std::string path, TtyTaking taking)
    : FdLine(std::move(name), -1),
      saved_{},
      path_(std::move(path)),
      lock_folder_(taking.lock_folder),
      taking_(std::move(taking)),
      state_(State::RELEASED) {}

void TtyLine::keep_lock(UucpLock lock, TurnQueue turn, std::string lock_folder,
                        std::string warning) {
  lock_ = std::move(lock);
  turn_ = std::move(turn);
  lock_folder_ = std::move(lock_folder);
  lock_warning_ = std::move(warning);
}

std::string TtyLine::port() const {
  return name().substr(0, name().find(' '));
}

bool TtyLine::ready_to_send() {
  if (drop_held_) return true;  // the start-up's character, given up: it goes, dropped
  if (state_ == State::RELEASED) begin_taking();
  return state_ != State::WAITING;
}

void TtyLine::begin_taking() {
  if (held_down_) return refuse("the program is being stopped", LineRefusal::STOPPED);
  if (!taking_.in_background) {
    LineRefusal why = LineRefusal::NONE;
    TtyDevice device = open_tty_device_in_turn(
        path_, lock_folder_, taking_.wait_us,
        [this](const std::string& notice) {
          if (taking_.waiting) taking_.waiting(port() + ": " + notice);
        },
        turn_, why);
    if (device.fd >= 0) return take(device);
    return refuse(device.error, why);
  }
  const uint64_t now = monotonic_us();
  // The editor's first character is its start-up carriage return, which no page waits for.
  starting_ = !begun_;
  begun_ = true;
  wait_ends_us_ = now + taking_.wait_us;
  if (!lock_folder_.empty()) turn_.join(lock_folder_, path_);
  turn_.watch_device(path_);
  state_ = State::WAITING;
  try_in_turn(now);
  if (state_ != State::WAITING || !taking_.waiting) return;
  // One line over the screen's bottom row: the holder first, the long path last.
  long pid = flock_holder(path_);
  if (pid == 0 && !lock_folder_.empty()) pid = uucp_lock_holder(lock_folder_, path_);
  const std::string seconds = seconds_text(taking_.wait_us);
  const std::string waiter = starting_ ? "the start-up carriage return" : "the page";
  taking_.waiting(pid ? port() + " is in use" + holder_text(pid) + ": " + waiter + " waits up to " +
                            seconds + " for it (" + path_ + ")"
                      : port() + ": other pages came first: " + waiter + " waits up to " + seconds +
                            " for its turn (" + path_ + ")");
}

void TtyLine::try_in_turn(uint64_t now_us) {
  std::string holder;
  bool first = false;
  TtyDevice device = open_tty_device_if_first(path_, lock_folder_, turn_, holder, first);
  if (device.fd >= 0) {
    const bool waited = !refusal_.empty();
    take(device);
    if (waited && taking_.waiting) {
      taking_.waiting(port() + " is free now" + (starting_ ? "" : ": the page goes out"));
    }
    return;
  }
  if (!device.busy) return refuse(device.error, LineRefusal::NONE);
  refusal_ = holder;
  if (now_us >= wait_ends_us_ && starting_) {
    // Only the start-up's character is dropped: a page called meanwhile, whose characters wait
    // behind it, is waited for in its own turn and for as long as any page.
    start_dropped_why_ = holder + "; waited " + seconds_text(taking_.wait_us) + " for its turn";
    refusal_.clear();
    turn_.leave();
    state_ = State::RELEASED;
    drop_held_ = true;
    return;
  }
  if (now_us >= wait_ends_us_) {
    return refuse(holder + "; waited " + seconds_text(taking_.wait_us) + " for its turn",
                  LineRefusal::BUSY);
  }
  next_try_us_ = std::min(wait_ends_us_, now_us + (first ? RETRY_FIRST_US : RETRY_BEHIND_US));
}

void TtyLine::take(TtyDevice& device) {
  saved_ = device.saved;  // this device's own settings are the ones to put back
  lock_ = std::move(device.lock);
  lock_warning_ = device.warning;
  take_over(device.fd);
  device.fd = -1;
  state_ = State::HELD;
  refusal_.clear();
  refusal_why_ = LineRefusal::NONE;
  has_modem_lines_ = true;
  mark_state_ = 0;
  last_sent_us_ = monotonic_us();
  apply(format_);
  set_control(dtr_, rts_);
}

void TtyLine::refuse(std::string message, LineRefusal why) {
  state_ = State::REFUSED;
  refusal_ = std::move(message);
  refusal_why_ = why;
  turn_.leave();
}

bool TtyLine::refused(std::string& message, LineRefusal& why) const {
  if (state_ != State::REFUSED) return false;
  message = port() + ": " + refusal_;
  why = refusal_why_;
  return true;
}

void TtyLine::finish_output() {
  drain(monotonic_us() + DRAIN_US);
  // Wait, within the same limit, for the device to send what the kernel still holds.
  int queued = 0;
  const uint64_t deadline = monotonic_us() + DRAIN_US;
  while (::ioctl(fd(), TIOCOUTQ, &queued) == 0 && queued > 0 && monotonic_us() < deadline) {
    ::poll(nullptr, 0, 10);
  }
  // What is still queued would hold up closing the device for half a minute.
  if (queued > 0) ::tcflush(fd(), TCOFLUSH);
}

void TtyLine::let_go() {
  if (connected()) {
    finish_output();
    termios kept = saved_;
    kept.c_cflag &= ~HUPCL;  // DTR stays as the program set it, so the modem does not hang up
    ::tcsetattr(fd(), TCSANOW, &kept);
  }
  release_exclusive(fd());
  let_go_descriptor();
  lock_.release();
  turn_.leave();
  state_ = State::RELEASED;
}

void TtyLine::transmit(uint8_t byte) {
  last_sent_us_ = monotonic_us();
  if (std::exchange(drop_held_, false)) {
    // Not counted among what a call lost: the report after the run tells it on its own.
    start_dropped_ = true;
    return;
  }
  FdLine::transmit(byte);
}

int TtyLine::wait_fd() const {
  return state_ == State::WAITING ? turn_.events_fd() : FdLine::wait_fd();
}

void TtyLine::service(uint64_t now_us) {
  switch (state_) {
    case State::WAITING:
      if (turn_.drain_events() || now_us >= next_try_us_) try_in_turn(now_us);
      return;
    case State::REFUSED:
      // In the editor the next call tries again; a page has ended with the refusal.
      if (may_let_go_ && taking_.in_background) state_ = State::RELEASED;
      return;
    case State::RELEASED:
      return;
    case State::HELD:
      break;
  }
  FdLine::service(now_us);
  if (may_let_go_ && !path_.empty() && !wants_output() &&
      now_us >= last_sent_us_ + LET_GO_AFTER_US) {
    let_go();
  }
}

uint64_t TtyLine::next_timer_us() const {
  switch (state_) {
    case State::WAITING:
      return next_try_us_;
    case State::HELD:
      if (may_let_go_ && !path_.empty()) {
        return std::min(FdLine::next_timer_us(), last_sent_us_ + LET_GO_AFTER_US);
      }
      return FdLine::next_timer_us();
    default:
      return pc::NEVER;
  }
}

std::string TtyLine::absent_text() const {
  return state_ == State::REFUSED ? refusal_ : "the device is gone";
}

void TtyLine::try_again(uint64_t now_us) {
  TtyDevice device = open_tty_device(path_, lock_folder_);
  if (device.fd < 0) {
    retry_later(now_us);
    return;
  }
  saved_ = device.saved;  // this device's own settings are the ones to put back
  lock_ = std::move(device.lock);
  attach(device.fd);
  has_modem_lines_ = true;
  mark_state_ = 0;
  apply(format_);
  set_control(dtr_, rts_);
}

int TtyLine::modem_ioctl(unsigned long request, int* bits) {
  return ::ioctl(fd(), request, bits);
}

void TtyLine::set_format(const pc::LineFormat& format) {
  format_ = format;
  if (connected()) apply(format);
}

termios with_format(termios t, const pc::LineFormat& format) {
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  static constexpr tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= SIZES[std::clamp<int>(format.data_bits, 5, 8) - 5];
  switch (format.parity) {
    case 'O':
      t.c_cflag |= PARENB | PARODD;
      break;
    case 'E':
      t.c_cflag |= PARENB;
      break;
    case 'M':
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 'S':
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (format.stop_bits == 2) t.c_cflag |= CSTOPB;
  // Characters with parity or framing errors come marked (377 0 c), a real 377 as 377 377.
  t.c_iflag &= ~(IGNPAR | IGNBRK | BRKINT | ISTRIP);
  t.c_iflag |= INPCK | PARMRK;
  const speed_t speed = nearest_speed(format.baud);
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  return t;
}

void TtyLine::apply(const pc::LineFormat& format) {
  termios t{};
  if (::tcgetattr(fd(), &t) == 0) {
    t = with_format(t, format);
    if (::tcsetattr(fd(), TCSANOW, &t) == 0) return;
  }
  if (errno == EIO) gone_with(errno);
}

bool TtyLine::modem_request(unsigned long request, int& bits) {
  if (!connected() || !has_modem_lines_) return false;
  if (modem_ioctl(request, &bits) == 0) return true;
  if (errno == ENOTTY || errno == EINVAL) {
    has_modem_lines_ = false;  // nothing to drive or ask: taken as a modem that is always ready
  } else {
    gone_with(errno);
  }
  return false;
}

void TtyLine::set_control(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  if (held_down_) dtr = rts = false;
  int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
  if (on != 0) modem_request(TIOCMBIS, on);
  if (off != 0) modem_request(TIOCMBIC, off);
}

uint8_t TtyLine::modem_status() {
  // Between uses the lines are as they were last seen: nothing changes for the program.
  if (state_ != State::HELD) return last_status_;
  int bits = 0;
  if (!modem_request(TIOCMGET, bits)) {
    last_status_ = FdLine::modem_status();  // ready while connected
    return last_status_;
  }
  uint8_t lines = 0;
  if (bits & TIOCM_CTS) lines |= pc::LINE_CTS;
  if (bits & TIOCM_DSR) lines |= pc::LINE_DSR;
  if (bits & TIOCM_RI) lines |= pc::LINE_RI;
  if (bits & TIOCM_CD) lines |= pc::LINE_DCD;
  last_status_ = lines;
  return lines;
}

void TtyLine::take_input(const uint8_t* data, size_t size) {
  const uint8_t error = format_.parity == 'N' ? pc::RX_FRAMING : pc::RX_PARITY;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    switch (mark_state_) {
      case 0:
        if (c == 0xFF) {
          mark_state_ = 1;
        } else {
          push_received(c, 0);
        }
        break;
      case 1:
        if (c == 0xFF) {
          push_received(0xFF, 0);
          mark_state_ = 0;
        } else {
          mark_state_ = 2;  // 377 0: an error mark; the character follows
        }
        break;
      default:
        // A break arrives as a NUL marked as an error.
        push_received(c, c == 0 ? pc::RX_BREAK | pc::RX_FRAMING : error);
        mark_state_ = 0;
        break;
    }
  }
}

void TtyLine::hang_up() {
  held_down_ = true;
  set_control(false, false);
  if (state_ == State::WAITING) refuse("stopped while waiting for " + path_, LineRefusal::STOPPED);
}

void TtyLine::close() {
  if (closed()) return;
  if (connected()) {
    finish_output();
    int lines = TIOCM_DTR | TIOCM_RTS;
    modem_request(TIOCMBIC, lines);  // the modem hangs up even if the old settings lack HUPCL
    ::tcsetattr(fd(), TCSANOW, &saved_);
  }
  release_exclusive(fd());
  FdLine::close();
  lock_.release();
  turn_.leave();
}

// The turn stays with the call, which takes the device again should it come back, until it lets
// go or closes: the page behind would fail on a device gone a moment, or take it from the call.
void TtyLine::peer_gone(const std::string& why) {
  release_exclusive(fd());
  FdLine::peer_gone(why);
  lock_.release();
}

std::string TtyLine::report() const {
  std::string text = FdLine::report();
  if (start_dropped_) {
    text =
        name() + ": the start-up carriage return was not sent: " + start_dropped_why_ + "\n" + text;
  }
  if (lock_warning_.empty()) return text;
  return name() + ": " + lock_warning_ + "\n" + text;
}

}  // namespace host
