// The modem's calls: the dial string, its timed steps, the wait for a carrier that never comes,
// the guarded escape sequence, and the log line that tells each call's story.
#include <cctype>
#include <cstdio>

#include "host/common/visible_text.h"
#include "host/modem/modem.h"

namespace host {

namespace {

constexpr uint64_t US_PER_MS = 1000;
constexpr uint64_t US_PER_S = 1000000;
constexpr uint64_t PULSE_US = 100 * US_PER_MS;            // 10 pulses a second
constexpr uint64_t PULSE_DIGIT_GAP_US = 750 * US_PER_MS;  // between pulse-dialed digits
constexpr uint64_t FLASH_US = 500 * US_PER_MS;
constexpr uint64_t QUIET_ANSWER_US = 5 * US_PER_S;  // "@": five seconds of silence after answer
constexpr uint64_t BUSY_DETECT_US = 2 * US_PER_S;   // a few cadences of the busy tone

bool is_tone_only_digit(char u) {
  return u == '*' || u == '#' || (u >= 'A' && u <= 'D');
}

std::string seconds(uint64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(us) / US_PER_S);
  return text;
}

void add_item(std::string& steps, const std::string& item) {
  if (!steps.empty()) steps += ", ";
  steps += item;
}

}  // namespace

// The register counts fiftieths of a second, so 50 gives 1,000,000 microseconds; 0 means no guard
// time, which the escape code treats as a case of its own.
uint64_t Modem::guard_us() const {
  return settings_.s[reg(ModemRegister::GUARD_TIME)] * 20 * US_PER_MS;
}

// Turns the string into timed steps in one pass, without dialing. On false the steps may be partly
// filled, but settings_.pulse is as it was, since T and P change a local copy that is stored once
// the whole string is accepted. With a comma pause of 2 s, "T9,5" becomes a tone 9, a 2 s pause
// and a tone 5.
bool Modem::compile_dial(const std::string& dial_string, std::vector<DialStep>& steps,
                         bool& stay_off_hook) {
  const auto& s = settings_.s;
  bool pulse = settings_.pulse;
  stay_off_hook = false;
  for (const char c : dial_string) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stay_off_hook) {
      if (c != ' ') return false;  // ";" ends the dial string
    } else if (u == 'T' || u == 'P') {
      pulse = u == 'P';
    } else if ((u >= '0' && u <= '9') || is_tone_only_digit(u)) {
      if (pulse && is_tone_only_digit(u)) continue;  // a pulse line has no such digits
      // Doubled to cover the tone and an equal silence after it: a register of 95 makes 190 ms a
      // digit.
      uint64_t duration = 2 * s[reg(ModemRegister::TONE_DURATION)] * US_PER_MS;
      // A 0 is ten pulses, so it takes 1000 + 750 = 1750 ms, while a 3 takes 300 + 750 = 1050 ms.
      if (pulse) duration = (u == '0' ? 10 : u - '0') * PULSE_US + PULSE_DIGIT_GAP_US;
      steps.push_back({DialStep::DIGIT, u, pulse, duration});
    } else if (u == ',') {
      steps.push_back({DialStep::PAUSE, 0, pulse, s[reg(ModemRegister::COMMA_PAUSE)] * US_PER_S});
    } else if (u == 'W') {
      steps.push_back(
          {DialStep::WAIT_TONE, 0, pulse, s[reg(ModemRegister::BLIND_DIAL_WAIT)] * US_PER_S});
    } else if (u == '@') {
      // Without an answer the step lasts the whole carrier wait, and run_dial then ends the call
      // with NO ANSWER.
      const uint64_t duration = phone_ == PhoneLine::NO_ANSWER
                                    ? s[reg(ModemRegister::CARRIER_WAIT)] * US_PER_S
                                    : QUIET_ANSWER_US;
      steps.push_back({DialStep::QUIET_ANSWER, 0, pulse, duration});
    } else if (u == '!') {
      steps.push_back({DialStep::FLASH, 0, pulse, FLASH_US});
    } else if (u == ';') {
      stay_off_hook = true;
    } else if (std::isalpha(static_cast<unsigned char>(u))) {
      return false;
    }
    // Blanks and punctuation such as - ( ) . are there for people to read.
  }
  settings_.pulse = pulse;
  return true;
}

void Modem::begin_call_record(uint64_t now_us) {
  call_ = CallRecord{};
  call_.active = true;
  call_.start_us = now_us;
}

// Compiles into locals first, so a refused string leaves the phase, the steps and the call's
// record untouched. A dial from on hook opens a new record and starts by waiting for the dial
// tone; one made after a string ending in ";" goes on with the record it finds, so both share one
// log line.
bool Modem::start_dial(const std::string& dial_string, uint64_t now_us) {
  std::vector<DialStep> steps;
  bool stay_off_hook = false;
  if (!compile_dial(dial_string, steps, stay_off_hook)) return false;
  if (phase_ == Phase::ON_HOOK) {
    begin_call_record(now_us);
    const uint64_t wait = settings_.s[reg(ModemRegister::BLIND_DIAL_WAIT)] * US_PER_S;
    steps.insert(steps.begin(), {DialStep::DIAL_TONE, 0, false, wait});
  }
  steps_ = std::move(steps);
  step_ = 0;
  stay_off_hook_ = stay_off_hook;
  phase_ = Phase::DIALING;
  // From on hook the dial tone step is there at least, but a lone ";" dialed with the line already
  // off hook gives no steps, and steps_[0] would not exist.
  if (steps_.empty()) {
    dialing_done(now_us);
  } else {
    step_end_us_ = now_us + steps_[0].duration_us;
    run_dial(now_us);
  }
  return true;
}

// Catches up on the steps whose time has passed, however late it is called. A step's end is
// counted from the end of the one before, not from now_us: if one ends at 2.00 s and the next
// lasts 190 ms, a call at 5 s still ends the second at 2.19 s.
void Modem::run_dial(uint64_t now_us) {
  while (phase_ == Phase::DIALING && now_us >= step_end_us_) {
    const DialStep step = steps_[step_];
    const uint64_t at = step_end_us_;
    const bool needs_tone = step.kind == DialStep::DIAL_TONE || step.kind == DialStep::WAIT_TONE;
    if (needs_tone && phone_ == PhoneLine::NO_DIAL_TONE) {
      // end_call empties steps_, so the loop must be left before step_ is used as an index again.
      end_call("no dial tone", ResultCode::NO_DIALTONE, true, at);
      return;
    }
    if (step.kind == DialStep::QUIET_ANSWER && phone_ == PhoneLine::NO_ANSWER) {
      end_call("no answer", ResultCode::NO_ANSWER, true, at);
      return;
    }
    finish_step(step);
    if (++step_ == steps_.size()) {
      dialing_done(at);
      return;
    }
    step_end_us_ = at + steps_[step_].duration_us;
  }
}

// The first moment dialing does something the PC can see: a result that ends the call, or the
// end of the wait for carrier that follows. The steps before it change only the call's record,
// which run_dial catches up on whenever the modem is next looked at, so the host need not wake.
uint64_t Modem::dialing_seen_us() const {
  uint64_t end = step_end_us_;
  for (size_t i = step_; i < steps_.size(); ++i) {
    if (i > step_) end += steps_[i].duration_us;
    if (ends_call(steps_[i])) return end;
  }
  return stay_off_hook_ ? end : end + carrier_wait_us();
}

bool Modem::ends_call(const DialStep& step) const {
  const bool needs_tone = step.kind == DialStep::DIAL_TONE || step.kind == DialStep::WAIT_TONE;
  return (needs_tone && phone_ == PhoneLine::NO_DIAL_TONE) ||
         (step.kind == DialStep::QUIET_ANSWER && phone_ == PhoneLine::NO_ANSWER);
}

uint64_t Modem::carrier_wait_us() const {
  return phone_ == PhoneLine::BUSY ? BUSY_DETECT_US
                                   : settings_.s[reg(ModemRegister::CARRIER_WAIT)] * US_PER_S;
}

// Digits gather into one group until another kind of step or the end of dialing has them logged.
// Logging them before that step's own text keeps the dialing order: "9,555" with a 2 s comma reads
// "dialled 9, pause 2 s, sent 555".
void Modem::finish_step(const DialStep& step) {
  if (step.kind == DialStep::DIGIT) {
    if (call_.digits.empty()) call_.pulse = step.pulse;
    call_.digits += step.digit;
    return;
  }
  log_digits();
  switch (step.kind) {
    case DialStep::PAUSE:
      add_item(call_.steps, "pause " + std::to_string(step.duration_us / US_PER_S) + " s");
      return;
    case DialStep::WAIT_TONE:
      add_item(call_.steps, "waited for dial tone");
      return;
    case DialStep::QUIET_ANSWER:
      add_item(call_.steps, "waited for a quiet answer");
      return;
    case DialStep::FLASH:
      add_item(call_.steps, "flashed the hook");
      return;
    default:
      return;  // the first dial tone goes without saying
  }
}

void Modem::log_digits() {
  if (call_.digits.empty()) return;
  std::string item = (call_.digit_groups == 0 ? "dialled " : "sent ") + call_.digits;
  if (call_.pulse) item += " by pulses";
  add_item(call_.steps, item);
  ++call_.digit_groups;
  call_.digits.clear();
}

void Modem::dialing_done(uint64_t at_us) {
  log_digits();
  if (stay_off_hook_) {
    // The record stays open, as the call is not over and a further dial adds to its steps.
    phase_ = Phase::OFF_HOOK;
    emit_result(ResultCode::OK, at_us);
    return;
  }
  phase_ = Phase::AWAITING_CARRIER;
  escape_seen_.clear();
  // Counted from the moment dialing was due to end, so a late wake-up does not lengthen the wait.
  carrier_deadline_us_ = at_us + carrier_wait_us();
}

void Modem::awaiting_carrier_byte(uint8_t byte, uint64_t quiet_since_us, uint64_t now_us) {
  const uint8_t escape = settings_.s[reg(ModemRegister::ESCAPE_CHAR)];
  const uint64_t guard = guard_us();
  // The parity bit is masked off before comparing, and a register above 127 turns the escape off.
  // A fourth escape character fails the size test and aborts the call.
  if (escape <= 127 && (byte & 0x7F) == escape && escape_seen_.size() < 3) {
    // The first character needs a full guard time of silence before it; the next two must follow
    // the one before in less than that. With a guard of 1 s, a gap of 0.3 s continues the sequence
    // and one of 1.2 s breaks it.
    const bool in_time = escape_seen_.empty() ? now_us - quiet_since_us >= guard
                                              : guard == 0 || now_us - last_escape_us_ < guard;
    if (in_time) {
      escape_seen_ += static_cast<char>(escape);
      last_escape_us_ = now_us;
      if (escape_seen_.size() == 3 && guard == 0) check_escape(now_us);
      return;
    }
  }
  // Anything but a guarded escape sequence is an ordinary character, and it aborts the call.
  const std::string typed = escape_seen_ + static_cast<char>(byte);
  end_call("aborted by " + quoted(typed) + " while waiting for carrier", ResultCode::NO_CARRIER,
           true, now_us);
}

bool Modem::digits_to_come() const {
  for (size_t i = step_; i < steps_.size(); ++i) {
    if (steps_[i].kind == DialStep::DIGIT) return true;
  }
  return false;
}

bool Modem::escape_settles() const {
  // Without a guard time, escape characters wait for the rest of the sequence however long.
  return !escape_seen_.empty() && (guard_us() > 0 || escape_seen_.size() == 3);
}

// Lets whichever came due first win, the escape or the carrier wait, even when both have passed by
// now. With a guard of 1 s and a deadline at 30 s, a third character at 29.5 s would settle at
// 30.5 s, so the call ends with the carrier result instead.
void Modem::check_escape(uint64_t now_us) {
  if (escape_settles()) {
    const uint64_t settled = last_escape_us_ + guard_us();
    if (settled <= carrier_deadline_us_ && now_us >= settled) {
      if (escape_seen_.size() == 3) {
        end_call("ended by " + quoted(escape_seen_), ResultCode::OK, true, settled);
      } else {
        end_call("aborted by " + quoted(escape_seen_) + " while waiting for carrier",
                 ResultCode::NO_CARRIER, true, settled);
      }
      return;
    }
  }
  if (now_us < carrier_deadline_us_) return;
  if (phone_ == PhoneLine::BUSY) {
    end_call("busy", ResultCode::BUSY, true, carrier_deadline_us_);
  } else {
    const int wait = settings_.s[reg(ModemRegister::CARRIER_WAIT)];
    end_call("no carrier within " + std::to_string(wait) + " s", ResultCode::NO_CARRIER, true,
             carrier_deadline_us_);
  }
}

void Modem::end_call(const std::string& how, ResultCode code, bool send_code, uint64_t at_us) {
  // When a call is cut short, the digits sent last may not be among the steps yet.
  log_digits();
  char format[32];
  std::snprintf(format, sizeof format, "%u %u%c%u", format_.baud, format_.data_bits, format_.parity,
                format_.stop_bits);
  std::string line = timestamp(call_.start_us) + " COM" + std::to_string(com_number_) + " " +
                     format + ": " + (call_.steps.empty() ? "nothing dialled" : call_.steps) +
                     "; " + how + " after " + seconds(at_us - call_.start_us);
  if (send_code) line += std::string(": ") + result_text(code);
  log_lines_.push_back(line);
  call_ = CallRecord{};
  phase_ = Phase::ON_HOOK;
  steps_.clear();
  escape_seen_.clear();
  if (send_code) emit_result(code, at_us);
}

std::string Modem::timestamp(uint64_t us) const {
  // Log times run on from the wall time paired with start_us_: 12.7 s later gives wall_start_ +
  // 12. Later changes of the system clock do not show.
  const std::time_t when = wall_start_ + static_cast<std::time_t>((us - start_us_) / US_PER_S);
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace host
