// A COM port on a host serial device (tty:PATH): opened exclusively, raw, with the UART's speed,
// format and modem control lines carried over, and put back as it was found on close(). The
// device is held only while it is used: opened when the program sends, let go between calls
// when allowed, so that other programs and pagedials take their turns at one modem. A device
// that goes away (a USB adapter unplugged) while held is opened again when it comes back.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <string>

#include "host/common/turn_queue.h"
#include "host/common/uucp_lock.h"
#include "host/lines/fd_line.h"

namespace host {

// A serial device as open_tty_device() found it.
struct TtyDevice {
  int fd = -1;        // -1 when it could not be taken
  termios saved{};    // its settings before, for close() to put back
  UucpLock lock;      // its UUCP lock files, when the lock folder takes them
  bool busy = false;  // another program holds it (error names it): worth waiting for
  std::string error;
  std::string warning;  // the lock folder could not be used: held by flock and TIOCEXCL alone
};

// How a line takes its device when the program needs it (see LineOptions).
struct TtyTaking {
  std::string lock_folder;  // of the UUCP lock files; empty: none
  uint64_t wait_us = 0;     // how long a device that another program holds is waited for
  std::function<void(const std::string& notice)> waiting;
  bool in_background = false;
};

class TtyLine : public FdLine {
 public:
  // Takes over `fd`, opened by open_tty_device(); `saved` are the settings close() puts back.
  // With a `path` the device is opened there again when it has gone away.
  TtyLine(std::string name, int fd, const termios& saved, std::string path = {});
  // A line that opens the device at `path` only when the program first sends a character, and
  // lets it go between calls when may_let_go() allows: the device is held only while it is used.
  TtyLine(std::string name, std::string path, TtyTaking taking);
  ~TtyLine() override { TtyLine::close(); }

  // Keeps `lock` (the device's UUCP lock files) and `turn` (its place in the queue of waiters) as
  // long as the device, the lock taken again in `lock_folder` when it is opened again; `warning`
  // says why there are no lock files, for report().
  void keep_lock(UucpLock lock, TurnQueue turn, std::string lock_folder, std::string warning);

  bool ready_to_send() override;
  void transmit(uint8_t byte) override;
  void set_format(const pc::LineFormat& format) override;
  void set_control(bool dtr, bool rts) override;
  uint8_t modem_status() override;
  int wait_fd() const override;
  void service(uint64_t now_us) override;
  uint64_t next_timer_us() const override;
  std::string report() const override;
  void hang_up() override;
  void close() override;
  void may_let_go(bool allowed) override { may_let_go_ = allowed; }
  bool refused(std::string& message, LineRefusal& why) const override;

  // The device is held now.
  bool holding() const { return state_ == State::HELD; }

 protected:
  // TIOCMGET, TIOCMBIS and TIOCMBIC: the modem control lines, in one place.
  virtual int modem_ioctl(unsigned long request, int* bits);
  std::string end_of_input() const override { return "the device went away"; }
  void peer_gone(const std::string& why) override;
  bool reconnects() const override { return !path_.empty() && state_ == State::HELD; }
  void try_again(uint64_t now_us) override;
  std::string absent_text() const override;
  void take_input(const uint8_t* data, size_t size) override;

 private:
  enum class State : uint8_t {
    HELD,      // the device is ours (or went away and is tried again)
    RELEASED,  // not held, and not wanted until the program sends
    WAITING,   // wanted, and waited for in the background while another program holds it
    REFUSED,   // it could not be had: what is sent is dropped
  };

  void apply(const pc::LineFormat& format);
  // One modem control request; false when it failed (and says why in the line's state).
  bool modem_request(unsigned long request, int& bits);
  // The device is wanted now: taken, waited for, or refused.
  void begin_taking();
  // One try in the background wait.
  void try_in_turn(uint64_t now_us);
  void take(TtyDevice& device);
  void refuse(std::string message, LineRefusal why);
  // Lets the device go, its settings put back but DTR left as it is: the modem does not hang up.
  void let_go();
  // Writes what is pending and lets the device send it, within DRAIN_US each.
  void finish_output();
  std::string port() const;

  termios saved_;
  std::string path_;
  UucpLock lock_;
  TurnQueue turn_;           // given back when the device is, so the next waiter takes it then
  std::string lock_folder_;  // empty: no UUCP lock files
  std::string lock_warning_;
  TtyTaking taking_;
  State state_ = State::HELD;
  bool may_let_go_ = false;
  uint64_t last_sent_us_ = 0;  // when the program last sent a character
  uint64_t wait_ends_us_ = 0;  // a background wait gives up then
  uint64_t next_try_us_ = 0;   // and tries again then
  std::string refusal_;        // why the device could not be had, for messages
  LineRefusal refusal_why_ = LineRefusal::NONE;
  uint8_t last_status_ = pc::LINE_CTS | pc::LINE_DSR;  // while not held: taken as ready
  pc::LineFormat format_{};
  bool dtr_ = false;  // what the UART last asked for, for a device opened again
  bool rts_ = false;
  bool has_modem_lines_ = true;    // false for a device without them (a pty, some adapters)
  bool held_down_ = false;         // hang_up() has dropped DTR and RTS for good
  bool begun_ = false;             // the device has been wanted before (in the background)
  bool starting_ = false;          // this background wait is for the first character, the start's
  bool drop_held_ = false;         // the start's character, given up, is dropped as it goes
  bool start_dropped_ = false;     // it was dropped
  std::string start_dropped_why_;  // why
  uint8_t mark_state_ = 0;         // how much of a PARMRK error mark has been read
};

// Opens a serial device for a COM port as serial programs share one: its UUCP lock files in
// `lock_folder` (none when empty), then non-blocking, flock and TIOCEXCL, raw at 1200 8N1 with
// CLOCAL, CREAD and HUPCL.
TtyDevice open_tty_device(const std::string& path, const std::string& lock_folder);

// One try in the queue of waiters for the device (`turn`, joined when it has a lock folder): the
// device when this waiter is first and it is free; else `holder` says who holds it or how many
// pages came first, and `first` whether it was this waiter's turn.
TtyDevice open_tty_device_if_first(const std::string& path, const std::string& lock_folder,
                                   TurnQueue& turn, std::string& holder, bool& first);

// The same, waiting up to `wait_us` while another program holds it, in turn with the other
// pagedials that wait for it (`turn` keeps the place); `waiting` is told once when a wait begins.
TtyDevice open_tty_device_in_turn(const std::string& path, const std::string& lock_folder,
                                  uint64_t wait_us,
                                  const std::function<void(const std::string&)>& waiting,
                                  TurnQueue& turn, LineRefusal& refusal);

std::unique_ptr<HostLine> open_tty_line(const std::string& path, int com_number,
                                        const LineOptions& options, std::string& error,
                                        LineRefusal& refusal);

// `t` with the speed, character size, parity and stop bits of `format`, error marks on.
termios with_format(termios t, const pc::LineFormat& format);

// The standard speed nearest to `baud`.
speed_t nearest_speed(uint32_t baud);

}  // namespace host
