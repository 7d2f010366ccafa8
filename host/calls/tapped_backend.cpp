/*
 * Sets a LineTap beside each COM line the inner back end offers and feeds it what it cannot see
 * itself: the clock and the dialing window's text. Bytes pass through a TappedLine, which stamps
 * them with now_us_; now_us() refreshes that reading and lets the taps end calls whose reply
 * window has passed. present() keeps the window's text, which a tap asks for when a dial command
 * goes out, so the frame has to be presented before that command's carriage return for the call to
 * get its contact.
 */
#include "host/calls/tapped_backend.h"

#include <algorithm>

#include "host/calls/dialing_window.h"
#include "host/lines/host_line.h"
#include "host/lines/modem_line.h"

namespace host {

// A port's line with its tap: the UART's side passes through unchanged.
class TappedBackend::TappedLine : public pc::SerialLine {
 public:
  // `now_us` is the machine clock as the machine last read it, which is when the UART acts.
  TappedLine(pc::SerialLine& line, LineTap& tap, const uint64_t& now_us)
      : line_(line), tap_(tap), now_us_(now_us) {}

  void set_format(const pc::LineFormat& format) override { line_.set_format(format); }
  void set_control(bool dtr, bool rts) override { line_.set_control(dtr, rts); }
  bool ready_to_send() override { return line_.ready_to_send(); }
  void transmit(uint8_t byte) override {
    // The tap notes the line's dropped count as a command begins, so it must hear of the byte
    // first: a first byte dropped before that would already be in the starting count and go
    // missing from the call's total.
    tap_.sent(byte, now_us_);
    line_.transmit(byte);
  }
  bool receive(uint8_t& byte, uint8_t& errors) override {
    if (!line_.receive(byte, errors)) return false;
    tap_.received(byte, errors, now_us_);
    return true;
  }
  uint8_t modem_status() override { return line_.modem_status(); }

 private:
  pc::SerialLine& line_;
  LineTap& tap_;
  const uint64_t& now_us_;
};

TappedBackend::TappedBackend(pc::Backend& inner,
                             const std::array<std::string, pc::COM_PORTS>& routes,
                             const LineTap::Listener& listener)
    : inner_(inner), now_us_(inner.now_us()) {
  LineTap::Listener named = listener;
  // Replaces the caller's own contact_name. dialing_ is read when the tap asks, not here, and the
  // captured this ties the taps to this object's address.
  named.contact_name = [this](const std::string& command) {
    return contact_dialled(dialing_, command);
  };
  for (int com = 0; com < pc::COM_PORTS; ++com) {
    pc::SerialLine* line = inner_.serial_line(com);
    if (!line) continue;
    // A host's line counts what it could not send; a test's drops nothing.
    LineCounts counts;
    if (auto* host_line = dynamic_cast<HostLine*>(line)) {
      host_lines_[com] = host_line;
      counts.dropped = [host_line] { return host_line->dropped_count(); };
      counts.received_lost = [host_line] { return host_line->received_lost_count(); };
      counts.departures = [host_line] { return host_line->departures_count(); };
      counts.waiting = [host_line] { return host_line->received_waiting_count(); };
    }
    if (const auto* modem_line = dynamic_cast<const ModemLine*>(line)) {
      counts.dials_cut_off = [modem_line] { return modem_line->modem().dials_cut_off(); };
      counts.built_in_modem = true;
    }
    taps_[com] = std::make_unique<LineTap>(com + 1, routes[com], named, std::move(counts));
    lines_[com] = std::make_unique<TappedLine>(*line, *taps_[com], now_us_);
  }
}

TappedBackend::~TappedBackend() = default;

LineTap* TappedBackend::tap(int com_index) {
  if (com_index < 0 || com_index >= pc::COM_PORTS) return nullptr;
  return taps_[com_index].get();
}

void TappedBackend::present(const pc::Frame& frame) {
  dialing_ = dialing_message(frame);
  inner_.present(frame);
}

bool TappedBackend::in_call() const {
  if (!dialing_.empty()) return true;
  for (const auto& tap : taps_) {
    if (tap && tap->call_open()) return true;
  }
  return false;
}

void TappedBackend::close_taps() {
  for (auto& tap : taps_) {
    if (tap) tap->close();
  }
}

bool TappedBackend::stop_calls_if(bool stopping) {
  // Handing the answer back lets hung_up() return it directly; asking again is harmless, as a tap
  // acts on its first stop() alone.
  if (!stopping) return false;
  for (auto& tap : taps_) {
    if (tap) tap->stop();
  }
  return true;
}

uint64_t TappedBackend::now_us() {
  now_us_ = inner_.now_us();
  for (auto& tap : taps_) {
    if (tap) tap->advance(now_us_);
  }
  return now_us_;
}

void TappedBackend::idle_until(uint64_t deadline_us, bool awaiting_key) {
  // A call's reply window ends on time even while the program sits waiting for a key.
  for (auto& tap : taps_) {
    // With the third "+" sent at 5000000 us the reply window ends at 7000000, so a wait until
    // 60000000 is cut to 7000000. A tap with nothing to time gives UINT64_MAX and changes nothing.
    if (tap) deadline_us = std::min(deadline_us, tap->next_deadline_us());
  }
  // Waiting for a key, with no call under way, the program uses no line.
  if (let_go_between_calls_) {
    for (int com = 0; com < pc::COM_PORTS; ++com) {
      // A host line is recorded only for a port that also gets a tap, so taps_[com] is not null
      // here.
      if (host_lines_[com]) host_lines_[com]->may_let_go(awaiting_key && !taps_[com]->call_open());
    }
  }
  inner_.idle_until(deadline_us, awaiting_key);
  // The wait may have ended on a tap's deadline: reading the clock now ends that call at once.
  now_us();
}

pc::SerialLine* TappedBackend::serial_line(int com_index) {
  if (com_index < 0 || com_index >= pc::COM_PORTS) return nullptr;
  return lines_[com_index].get();
}

}  // namespace host
