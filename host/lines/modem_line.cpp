/*
 * Drives the modem state machine from the UART's calls and the host's timer, and appends its call
 * log to a file. Each call that passes a byte, a control change or time to the modem is followed
 * by write_log(), so that log lines are written as soon as they arise. The log is opened on first
 * need, and failures to open or write it are counted and told in report() instead of stopping the
 * program.
 */
#include "host/lines/modem_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "host/common/errno_text.h"
#include "host/common/host_notice.h"
#include "platform/files.h"

namespace host {

int open_modem_log(const std::string& path, std::string& error) {
  std::string why;
  const int fd = open_to_write(path, O_WRONLY | O_APPEND | O_CREAT, 0644, why);
  if (fd < 0) error = "cannot open the modem log " + path + ": " + why;
  return fd;
}

// The modem starts from clock_(), the member, because the parameter has been moved from by then.
// This relies on clock_ being declared before modem_ in the class, as members are initialised in
// that order.
ModemLine::ModemLine(int com_number, int log_fd, std::string log_path, Clock clock,
                     std::time_t wall_start, PhoneLine phone)
    : com_number_(com_number),
      log_fd_(log_fd),
      log_path_(std::move(log_path)),
      clock_(std::move(clock)),
      modem_(com_number, clock_(), wall_start, phone) {}

ModemLine::~ModemLine() {
  close();
}

void ModemLine::set_control(bool dtr, bool rts) {
  // After hang_up() the UART may still ask for DTR; the request is turned into off here.
  if (held_down_) dtr = rts = false;
  modem_.set_control(dtr, rts, clock_());
  write_log();
}

void ModemLine::hang_up() {
  // Set first, so that later calls of set_control() cannot raise the lines again.
  held_down_ = true;
  set_control(false, false);
}

void ModemLine::transmit(uint8_t byte) {
  modem_.host_byte(byte, clock_());
  write_log();
}

bool ModemLine::receive(uint8_t& byte, uint8_t& errors) {
  errors = 0;
  const bool got = modem_.take_output(byte, clock_());
  write_log();
  return got;
}

uint8_t ModemLine::modem_status() {
  const uint8_t lines = modem_.modem_status(clock_());
  write_log();
  return lines;
}

void ModemLine::service(uint64_t now_us) {
  modem_.advance(now_us);
  write_log();
}

void ModemLine::close() {
  if (closed_) return;
  closed_ = true;
  // The modem is closed before the log descriptor, as closing may produce a last log line.
  modem_.close(clock_());
  write_log();
  if (log_fd_ >= 0) ::close(log_fd_);
  log_fd_ = -1;
}

bool ModemLine::log_open() {
  if (log_fd_ >= 0) return true;
  if (log_path_.empty()) return false;
  std::string error;
  log_fd_ = open_modem_log(log_path_, error);
  if (log_fd_ >= 0) return true;
  // Told after the run, with the calls it lost; the page goes on.
  if (log_error_.empty()) log_error_ = error.substr(error.rfind(": ") + 2);
  return false;
}

void ModemLine::write_log() {
  for (std::string& line : modem_.take_log_lines()) {
    if (!log_open()) {
      // With an empty path no log is wanted, so the line is discarded without counting as lost.
      if (!log_path_.empty()) ++unlogged_calls_;
      continue;
    }
    line += '\n';
    // One write per line, so that modems of several ports can share one log.
    const ssize_t written = ::write(log_fd_, line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size())) continue;
    // A short write counts as a lost call too, and the rest of the line is not written afterwards.
    ++unlogged_calls_;
    if (log_error_.empty()) log_error_ = written < 0 ? errno_text(errno) : "short write";
  }
}

std::string ModemLine::dropped_notice(uint64_t count) const {
  return "COM" + std::to_string(com_number_) + ": " + characters_dropped(count) +
         ", DTR is off (modem)";
}

std::string ModemLine::report() const {
  std::string text;
  const std::string port = "COM" + std::to_string(com_number_) + " modem: ";
  if (modem_.dropped_without_dtr() > 0) {
    text += port + std::to_string(modem_.dropped_without_dtr()) +
            " characters sent while DTR was off were dropped\n";
  }
  if (unlogged_calls_ > 0) {
    text += port + std::to_string(unlogged_calls_) + " call(s) could not be written to " +
            log_path_ + " (" + log_error_ + ")\n";
  }
  return text;
}

}  // namespace host
