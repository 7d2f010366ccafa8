// A back end seen through line taps: every call passes to the back end underneath unchanged, and
// each COM port's line is watched on the way by a LineTap of its own, so that the host knows
// every page whatever hangs on the port. The frames shown on the way name each call's contact.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "host/calls/line_tap.h"
#include "host/lines/host_line.h"
#include "platform/backend.h"

namespace host {

class TappedBackend : public pc::Backend {
 public:
  // `routes` says what hangs on each port, for the calls' descriptions; every port with a line
  // underneath gets a tap that tells `listener`, with each call's contact read from the dialing
  // window that the last frame showed.
  TappedBackend(pc::Backend& inner, const std::array<std::string, pc::COM_PORTS>& routes,
                const LineTap::Listener& listener);
  ~TappedBackend() override;

  // The lines' devices are let go while the program waits for a key between calls (the editor);
  // a page holds its device from its first character to its end.
  void let_go_between_calls() { let_go_between_calls_ = true; }

  // The tap on a port (0 = COM1), nullptr when the port has no line.
  LineTap* tap(int com_index);
  // The run is over: calls still open end with what they have.
  void close_taps();
  // A paging call is under way: its dialing window is shown, or a tap has a call open.
  bool in_call() const;

  // pc::Backend
  uint64_t now_us() override;
  void idle_until(uint64_t deadline_us, bool awaiting_key) override;
  bool next_keystroke(pc::Keystroke& key) override { return inner_.next_keystroke(key); }
  bool next_mouse_release(pc::MouseRelease& release) override {
    return inner_.next_mouse_release(release);
  }
  bool mouse_present() override { return inner_.mouse_present(); }
  // Outside a call a Ctrl-Break may only bring up the editor's notice: the taps go on.
  bool take_break() override {
    const bool taken = inner_.take_break();
    if (taken && in_call()) stop_calls_if(true);
    return taken;
  }
  bool hung_up() override { return stop_calls_if(inner_.hung_up()); }
  void present(const pc::Frame& frame) override;
  void bell() override { inner_.bell(); }
  void console_text(std::span<const char> text) override { inner_.console_text(text); }
  pc::SerialLine* serial_line(int com_index) override;
  void printer_write(std::span<const uint8_t> bytes) override { inner_.printer_write(bytes); }
  void printer_flush() override { inner_.printer_flush(); }

 private:
  class TappedLine;

  // A stop request hangs the lines up underneath: the taps' open calls are cut off.
  bool stop_calls_if(bool stopping);

  pc::Backend& inner_;
  uint64_t now_us_;      // the clock as now_us() last read it
  std::string dialing_;  // the dialing window's text in the last frame, empty when none
  std::array<std::unique_ptr<LineTap>, pc::COM_PORTS> taps_;
  std::array<std::unique_ptr<TappedLine>, pc::COM_PORTS> lines_;
  std::array<HostLine*, pc::COM_PORTS> host_lines_{};  // the host's lines underneath, if they are
  bool let_go_between_calls_ = false;
};

}  // namespace host
