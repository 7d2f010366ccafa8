// The built-in modem as a COM port's line: the modem state machine on a clock, and its call log.
#pragma once

#include <ctime>
#include <string>

#include "host/common/monotonic_clock.h"
#include "host/lines/host_line.h"
#include "host/modem/modem.h"

namespace host {

class ModemLine : public HostLine {
 public:
  // `log_fd` is an open descriptor appending to `log_path` (taken over), or -1: then the log is
  // opened as its first line is written, so that a run whose modem makes no call never opens it
  // (an empty `log_path` keeps no log).
  ModemLine(int com_number, int log_fd, std::string log_path, Clock clock, std::time_t wall_start,
            PhoneLine phone = PhoneLine::PAGER_ANSWERS);
  ~ModemLine() override;
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  // pc::SerialLine
  void set_format(const pc::LineFormat& format) override { modem_.set_format(format); }
  void set_control(bool dtr, bool rts) override;
  void transmit(uint8_t byte) override;
  bool receive(uint8_t& byte, uint8_t& errors) override;
  uint8_t modem_status() override;

  // HostLine
  void service(uint64_t now_us) override;
  uint64_t next_timer_us() const override { return modem_.next_timer_us(); }
  std::string report() const override;
  uint64_t dropped_count() const override { return modem_.dropped_without_dtr(); }
  std::string dropped_notice(uint64_t count) const override;
  void hang_up() override;
  void close() override;

  const Modem& modem() const { return modem_; }

 private:
  void write_log();
  bool log_open();

  int com_number_;
  int log_fd_;
  std::string log_path_;
  Clock clock_;
  Modem modem_;
  uint32_t unlogged_calls_ = 0;
  std::string log_error_;
  bool closed_ = false;
  bool held_down_ = false;  // hang_up() has dropped DTR for good
};

// Opens (creating it) the call log for appending; -1 and a message when it cannot.
int open_modem_log(const std::string& path, std::string& error);

}  // namespace host
