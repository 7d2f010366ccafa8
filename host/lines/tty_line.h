// A COM port on a host serial device (tty:PATH): opened exclusively, raw, with the UART's speed,
// format and modem control lines carried over, and put back as it was found on close(). A device
// that goes away (a USB adapter unplugged) is opened again when it comes back.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "host/common/turn_queue.h"
#include "host/common/uucp_lock.h"
#include "host/lines/fd_line.h"

namespace host {

class TtyLine : public FdLine {
 public:
  // Takes over `fd`, opened by open_tty_device(); `saved` are the settings close() puts back.
  // With a `path` the device is opened there again when it has gone away.
  TtyLine(std::string name, int fd, const termios& saved, std::string path = {});
  ~TtyLine() override { TtyLine::close(); }

  // Keeps `lock` (the device's UUCP lock files) and `turn` (its place in the queue of waiters) as
  // long as the device, the lock taken again in `lock_folder` when it is opened again; `warning`
  // says why there are no lock files, for report().
  void keep_lock(UucpLock lock, TurnQueue turn, std::string lock_folder, std::string warning);

  void set_format(const pc::LineFormat& format) override;
  void set_control(bool dtr, bool rts) override;
  uint8_t modem_status() override;
  std::string report() const override;
  void hang_up() override;
  void close() override;

 protected:
  // TIOCMGET, TIOCMBIS and TIOCMBIC: the modem control lines, in one place.
  virtual int modem_ioctl(unsigned long request, int* bits);
  std::string end_of_input() const override { return "the device went away"; }
  void peer_gone(const std::string& why) override;
  bool reconnects() const override { return !path_.empty(); }
  void try_again(uint64_t now_us) override;
  std::string absent_text() const override { return "the device is gone"; }
  void take_input(const uint8_t* data, size_t size) override;

 private:
  void apply(const pc::LineFormat& format);
  // One modem control request; false when it failed (and says why in the line's state).
  bool modem_request(unsigned long request, int& bits);

  termios saved_;
  std::string path_;
  UucpLock lock_;
  TurnQueue turn_;           // given back when the device is, so the next waiter takes it then
  std::string lock_folder_;  // empty: no UUCP lock files
  std::string lock_warning_;
  pc::LineFormat format_{};
  bool dtr_ = false;  // what the UART last asked for, for a device opened again
  bool rts_ = false;
  bool has_modem_lines_ = true;  // false for a device without them (a pty, some adapters)
  bool held_down_ = false;       // hang_up() has dropped DTR and RTS for good
  uint8_t mark_state_ = 0;       // how much of a PARMRK error mark has been read
};

// A serial device as open_tty_device() found it.
struct TtyDevice {
  int fd = -1;        // -1 when it could not be taken
  termios saved{};    // its settings before, for close() to put back
  UucpLock lock;      // its UUCP lock files, when the lock folder takes them
  bool busy = false;  // another program holds it (error names it): worth waiting for
  std::string error;
  std::string warning;  // the lock folder could not be used: held by flock and TIOCEXCL alone
};

// Opens a serial device for a COM port as serial programs share one: its UUCP lock files in
// `lock_folder` (none when empty), then non-blocking, flock and TIOCEXCL, raw at 1200 8N1 with
// CLOCAL, CREAD and HUPCL.
TtyDevice open_tty_device(const std::string& path, const std::string& lock_folder);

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
