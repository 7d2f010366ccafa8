// What the lines on a descriptor share (a serial device, a TCP peer, a pty): non-blocking input
// and output through buffers, and a device or peer that goes away. Then nothing blocks or fails:
// the status lines drop, what the program sends is dropped and counted (the terminal back end
// tells the user at once, report() after the run), and a line that can get its device or peer
// back tries again, without blocking, at growing intervals of at most a second.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>

#include "host/lines/host_line.h"

namespace host {

class FdLine : public HostLine {
 public:
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  // pc::SerialLine
  void set_format(const pc::LineFormat& /*format*/) override {}
  void set_control(bool /*dtr*/, bool /*rts*/) override {}
  void transmit(uint8_t byte) override;
  bool receive(uint8_t& byte, uint8_t& errors) override;
  uint8_t modem_status() override { return connected() ? pc::LINE_CTS | pc::LINE_DSR : 0; }

  // HostLine
  int wait_fd() const override { return connected() ? fd_ : -1; }
  bool wants_output() const override { return connected() && !output_.empty(); }
  void service(uint64_t now_us) override;
  uint64_t next_timer_us() const override;
  std::string report() const override;
  uint64_t dropped_count() const override { return dropped_sent_ + dropped_overflow_; }
  uint64_t received_lost_count() const override { return dropped_received_; }
  uint64_t departures_count() const override { return departures_; }
  uint64_t received_waiting_count() const override { return input_.size(); }
  std::string dropped_notice(uint64_t count) const override;
  void close() override;

  static constexpr size_t OUTPUT_LIMIT = 64 * 1024;  // characters waiting to be written
  static constexpr size_t INPUT_LIMIT = 64 * 1024;   // characters the UART has not taken yet
  static constexpr uint64_t DRAIN_US = 2000000;      // how long close() lets output finish
  // The waits between tries to get a device or peer back: doubling from the first to the last.
  static constexpr uint64_t FIRST_RETRY_US = 100000;
  static constexpr uint64_t LAST_RETRY_US = 1000000;

 protected:
  // `name` says which port and device, e.g. "COM2 tty:/dev/ttyS0"; the line owns `fd`.
  FdLine(std::string name, int fd);

  bool connected() const { return fd_ >= 0 && connected_; }
  bool closed() const { return closed_; }  // close() has run
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // The device or peer is gone (`why` says how): the descriptor is closed, and a line that
  // reconnects tries again later.
  virtual void peer_gone(const std::string& why);
  // Whether the device or peer is tried again after it went away (a pty waits for its other end
  // instead).
  virtual bool reconnects() const { return false; }
  // One try, without blocking, to get the device or peer back: it calls attach() on success,
  // retry_later() on failure, or leaves a try under way that its own service() finishes.
  virtual void try_again(uint64_t /*now_us*/) {}
  // The device or peer is back on `fd`.
  void attach(int fd);
  // A device taken for a while (a line that lets it go between uses) is on `fd`; it counts for
  // no return.
  void take_over(int fd);
  // The device is let go (what was to be written is written, or dropped and counted, first);
  // the line is not connected until take_over().
  void let_go_descriptor();
  // This try failed: the next comes after the back-off, which grows.
  void retry_later(uint64_t now_us);
  // When the next try is due (for a try under way: when it is given up).
  void retry_at(uint64_t at_us) { retry_at_us_ = at_us; }
  // What a notice of dropped characters says of why nothing took them.
  virtual std::string absent_text() const { return "the device is not there"; }
  void gone_with(int error);  // end_of_input(), with the system's word for `error`
  // What it means when a read finds the end of the stream.
  virtual std::string end_of_input() const { return "the device hung up"; }
  virtual ssize_t write_bytes(const uint8_t* data, size_t size);
  // Turns bytes read into received characters; a tty decodes its error marks here.
  virtual void take_input(const uint8_t* data, size_t size);

  // What report() says of characters sent that never left.
  virtual std::string dropped_text() const;

  void push_received(uint8_t byte, uint8_t errors);
  void read_available();
  void flush_output();
  // Writes what is pending, waiting for the descriptor at most until `deadline_us`.
  void drain(uint64_t deadline_us);
  void close_descriptor();
  void set_connected(bool connected) { connected_ = connected; }
  // Drops what waits to be written, counting it as lost.
  void discard_output();

  uint64_t dropped_sent_ = 0;  // what the program sent while nothing was there to take it

 private:
  struct Received {
    uint8_t byte;
    uint8_t errors;
  };

  std::string name_;
  int fd_;
  bool connected_ = true;
  std::deque<uint8_t> output_;
  std::deque<Received> input_;
  bool overrun_ = false;  // input was lost before the next character kept
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
  uint64_t dropped_overflow_ = 0;
  uint64_t dropped_received_ = 0;
  std::string gone_why_;  // how it first went away
  uint64_t sent_when_gone_ = 0;
  uint32_t returns_ = 0;     // times it came back
  uint64_t departures_ = 0;  // times it went away
  uint64_t retry_at_us_ = 0;
  uint64_t backoff_us_ = FIRST_RETRY_US;
  uint64_t last_service_us_ = 0;
  uint64_t attached_at_us_ = 0;
  bool closed_ = false;
};

}  // namespace host
