// A COM port's line on the Linux host: the built-in modem, a serial device, a TCP peer or a pty.
// Besides the UART's side (pc::SerialLine), the terminal back end waits on its descriptor and
// its timers while the program idles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/backend.h"

namespace host {

// Why open_line() gave no line, or a line its device.
enum class LineRefusal : uint8_t {
  NONE,     // a setting or device that does not work
  BUSY,     // the device was still in use by another program when the wait ended
  STOPPED,  // a signal (SIGTERM, SIGHUP, SIGINT) came during the wait
};

class HostLine : public pc::SerialLine {
 public:
  // A line that may let its device go waits this long after its last character for the reply
  // first, as a modem answers within a couple of seconds.
  static constexpr uint64_t LET_GO_AFTER_US = 2000000;

  // The descriptor to wait on for input (or for room to send), -1 for none.
  virtual int wait_fd() const { return -1; }
  // Wants to be woken when wait_fd() can take output as well as when it has input.
  virtual bool wants_output() const { return false; }
  // Called when wait_fd() is ready, and whenever the program idles or runs, with the clock.
  virtual void service(uint64_t now_us) = 0;
  // When service() next has timed work (a modem's pause, a guard time); pc::NEVER for none.
  virtual uint64_t next_timer_us() const { return pc::NEVER; }
  // After the run: what went wrong on the line (a lost peer, dropped bytes), empty when nothing.
  virtual std::string report() const { return {}; }
  // Characters the program sent that never left (nothing there to take them, DTR off), so far;
  // the terminal back end tells the user at once when the count grows.
  virtual uint64_t dropped_count() const { return 0; }
  // What that notice says of `count` of them: the port, the count and why.
  virtual std::string dropped_notice(uint64_t /*count*/) const { return {}; }
  // Received characters that came faster than the port takes them and were dropped, so far.
  virtual uint64_t received_lost_count() const { return 0; }
  // How many times the device or peer went away, for a call to tell that it went during it.
  virtual uint64_t departures_count() const { return 0; }
  // Received characters held for the UART, which takes one only once the program has read the
  // last: what came before a dial command may still be here when it goes out.
  virtual uint64_t received_waiting_count() const { return 0; }
  // The program is being stopped: drops DTR now, so that a modem hangs up at once, and keeps it
  // down whatever the UART asks until the end. Lines without DTR have nothing to do.
  virtual void hang_up() {}
  // Puts the device back as it was found (its settings, DTR); called once at the end.
  virtual void close() {}
  // Between calls (the editor, while it waits for a key and no call is under way): a line that
  // holds a device may let it go once what it sent last has had time for its reply, so that
  // others may use it; false takes that back. Lines with nothing to hold have nothing to do.
  virtual void may_let_go(bool /*allowed*/) {}
  // The device could not be had when the program needed it: true, with the message (naming the
  // port) and why; characters the program sent since were dropped.
  virtual bool refused(std::string& /*message*/, LineRefusal& /*why*/) const { return false; }
};

inline constexpr const char* DEFAULT_MODEM_LOG = "modem.log";  // in the current directory

struct LineOptions {
  std::string modem_log = DEFAULT_MODEM_LOG;  // the built-in modem's call log
  std::string pty_link;                       // where the pty route makes its slave reachable
  // Where serial devices' UUCP locks go, and the tickets of the pagedials waiting for a device or
  // a TCP peer; empty: none.
  std::string lock_folder;
  // How long a serial device that another program holds, or a TCP peer that refuses or has
  // another client, is waited for, its turn taken in the queue of pagedials that wait for it;
  // 0: one try.
  uint64_t wait_us = 0;
  // Told once, when a wait begins, what it waits for (and, waiting in the background, when it
  // ends with the device had).
  std::function<void(const std::string& notice)> waiting;
  // A device is waited for while the program runs on (the editor, whose screen and notices stay
  // alive): the UART keeps its character meanwhile. Otherwise the wait blocks (a page, which has
  // nothing else to do).
  bool wait_in_background = false;
};

// Opens the line that `setting` names ("modem", "tty:PATH", "tcp:HOST:PORT", "pty"); "none" gives
// nullptr with an empty error. On failure returns nullptr and a message naming the device, and
// why in `refusal` when given.
std::unique_ptr<HostLine> open_line(const std::string& setting, int com_number,
                                    const LineOptions& options, std::string& error,
                                    LineRefusal* refusal = nullptr);

}  // namespace host
