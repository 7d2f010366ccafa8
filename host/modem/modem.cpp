/*
 * Carries characters, control-line changes and time through the modem, linking the UART side to
 * the command interpreter and the call logic. The entry points that take an event or a query first
 * make the time monotonic with clock(), then call advance(), so dial steps and escape sequences
 * already due are settled before the phase is looked at. Replies from all sources collect in one
 * output buffer, which take_output() drains a character at a time.
 */
#include "host/modem/modem.h"

#include <algorithm>
#include <utility>

#include "host/common/visible_text.h"

namespace host {

Modem::Modem(int com_number, uint64_t start_us, std::time_t wall_start, PhoneLine phone)
    : com_number_(com_number),
      start_us_(start_us),
      wall_start_(wall_start),
      phone_(phone),
      last_activity_us_(start_us),
      latest_us_(start_us) {}

uint64_t Modem::clock(uint64_t now_us) {
  // A time of 900 given after 1000 counts as 1000, so timers and silences are never measured
  // backwards.
  latest_us_ = std::max(latest_us_, now_us);
  return latest_us_;
}

void Modem::host_byte(uint8_t byte, uint64_t now_us) {
  now_us = clock(now_us);
  advance(now_us);
  // A character refused here leaves last_activity_us_ untouched, so it does not break a silence.
  // With &D0 the state of DTR is not consulted.
  if (!dtr_ && settings_.dtr_mode != 0) {
    ++dropped_without_dtr_;
    return;
  }
  // Saved before it is overwritten, because the escape check needs to know how long the line was
  // silent before this character.
  const uint64_t quiet_since = last_activity_us_;
  last_activity_us_ = now_us;
  switch (phase_) {
    case Phase::DIALING:
      if (digits_to_come()) ++dials_cut_off_;
      end_call("aborted by " + quoted(std::string(1, static_cast<char>(byte))) + " while dialling",
               ResultCode::NO_CARRIER, true, now_us);
      return;
    case Phase::AWAITING_CARRIER:
      awaiting_carrier_byte(byte, quiet_since, now_us);
      return;
    case Phase::ON_HOOK:
    case Phase::OFF_HOOK:
      command_byte(byte, now_us);
      return;
  }
}

bool Modem::take_output(uint8_t& byte, uint64_t now_us) {
  now_us = clock(now_us);
  advance(now_us);
  if (output_read_ >= output_.size()) return false;
  byte = static_cast<uint8_t>(output_[output_read_++]);
  // Reading moves an index instead of erasing from the front; the string is emptied once the last
  // character is taken.
  if (output_read_ == output_.size()) {
    output_.clear();
    output_read_ = 0;
  }
  return true;
}

void Modem::set_control(bool dtr, bool /*rts*/, uint64_t now_us) {
  now_us = clock(now_us);
  advance(now_us);
  const bool dropped = dtr_ && !dtr;
  dtr_ = dtr;
  if (!dropped) return;
  switch (settings_.dtr_mode) {
    case 0:
      return;
    case 1:
      // Back to command mode: only a call still dialing or waiting for carrier ends.
      if (phase_ == Phase::DIALING || phase_ == Phase::AWAITING_CARRIER) {
        end_call("DTR dropped", ResultCode::NO_CARRIER, false, now_us);
      }
      return;
    case 2:
      // Goes by the call record and not the phase, so this is not limited to dialing and waiting
      // as &D1 is.
      if (call_.active) end_call("DTR dropped", ResultCode::NO_CARRIER, false, now_us);
      return;
    default:
      // Mode 3. The reset also puts dtr_mode back to its default of 2.
      reset(now_us, "DTR dropped");
      return;
  }
}

uint8_t Modem::modem_status(uint64_t now_us) {
  now_us = clock(now_us);
  advance(now_us);
  uint8_t lines = pc::LINE_CTS | pc::LINE_DSR;
  if (settings_.dcd_mode == 0) lines |= pc::LINE_DCD;  // &C0 holds DCD on; no call has carrier
  return lines;
}

void Modem::advance(uint64_t now_us) {
  now_us = clock(now_us);
  if (phase_ == Phase::DIALING) run_dial(now_us);
  // Not an else: when run_dial() moves on to AWAITING_CARRIER, the new phase is checked in the
  // same call.
  if (phase_ == Phase::AWAITING_CARRIER) check_escape(now_us);
}

uint64_t Modem::next_timer_us() const {
  switch (phase_) {
    case Phase::DIALING:
      return dialing_seen_us();
    case Phase::AWAITING_CARRIER: {
      uint64_t next = carrier_deadline_us_;
      // With a carrier deadline at 50 s, an escape at 10 s and a guard time of 1 s, the next timer
      // is 11 s.
      if (escape_settles()) next = std::min(next, last_escape_us_ + guard_us());
      return next;
    }
    default:
      return pc::NEVER;
  }
}

void Modem::close(uint64_t now_us) {
  now_us = clock(now_us);
  advance(now_us);
  // Tested after advance(), which may already have ended the call.
  if (!call_.active) return;
  const std::string how =
      escape_seen_.empty() ? "line closed" : "line closed just after " + quoted(escape_seen_);
  end_call(how, ResultCode::NO_CARRIER, false, now_us);
}

std::vector<std::string> Modem::take_log_lines() {
  return std::exchange(log_lines_, {});
}

void Modem::emit(const std::string& text, uint64_t now_us) {
  output_ += text;
  // The modem's own output counts as activity too, and an older now_us cannot move the mark back.
  last_activity_us_ = std::max(last_activity_us_, now_us);
}

std::string Modem::response_line_end() const {
  // Holds two characters even when a register is 0, so end[0] is valid.
  return {static_cast<char>(settings_.s[reg(ModemRegister::LINE_END)]),
          static_cast<char>(settings_.s[reg(ModemRegister::LINE_FEED)])};
}

void Modem::emit_result(ResultCode code, uint64_t now_us) {
  if (settings_.quiet) return;
  const std::string end = response_line_end();
  if (settings_.verbose) {
    emit(end + result_text(code) + end, now_us);
  } else {
    // Numeric form has no leading line end and no line feed: a code of 3 goes out as "3" and the
    // S3 character.
    emit(std::to_string(static_cast<int>(code)) + end[0], now_us);
  }
}

void Modem::emit_info(const std::string& text, uint64_t now_us) {
  const std::string end = response_line_end();
  emit((settings_.verbose ? end : std::string{}) + text + end, now_us);
}

}  // namespace host
