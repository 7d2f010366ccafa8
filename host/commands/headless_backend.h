// The modelled PC's back end for the commands that run without a terminal (page, list): the real
// clock, the COM ports' host lines and the signals; no keyboard, mouse, screen or printer. While
// the program waits it blocks in one poll(2) on the lines and the signal pipe.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/common/monotonic_clock.h"
#include "host/lines/host_line.h"
#include "platform/backend.h"

namespace host {

class HeadlessBackend : public pc::Backend {
 public:
  // While the program runs without waiting, the lines are still looked at this often.
  static constexpr uint64_t BUSY_SERVICE_INTERVAL_US = 1000;

  explicit HeadlessBackend(const std::array<HostLine*, pc::COM_PORTS>& lines,
                           Clock clock = monotonic_us);

  // What the program wrote to standard output.
  const std::string& console() const { return console_; }

  // pc::Backend
  uint64_t now_us() override;
  void idle_until(uint64_t deadline_us, bool awaiting_key) override;
  bool next_keystroke(pc::Keystroke&) override { return false; }
  bool next_mouse_release(pc::MouseRelease&) override { return false; }
  bool mouse_present() override { return false; }
  bool take_break() override;
  // SIGHUP or SIGTERM: the program is asked to stop; so it is when a line could not have its
  // device, as there is nothing left to do.
  bool hung_up() override;
  void present(const pc::Frame&) override {}
  void bell() override {}
  void console_text(std::span<const char> text) override {
    console_.append(text.data(), text.size());
  }
  pc::SerialLine* serial_line(int com_index) override;
  void printer_write(std::span<const uint8_t>) override {}
  void printer_flush() override {}

 private:
  void service_io(uint64_t until);

  std::array<HostLine*, pc::COM_PORTS> lines_;
  Clock clock_;
  uint64_t last_service_us_ = 0;
  bool break_ = false;
  bool hung_up_ = false;
  std::string console_;
};

}  // namespace host
