// The modem's command mode: assembling "AT" command lines, and the commands themselves.
#include <cctype>
#include <cstdio>

#include "host/modem/modem.h"

namespace host {

namespace {

char upper(char c) {
  // The cast matters: toupper is undefined for negative char values other than EOF.
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A command's decimal argument; absent counts as 0. Stops growing past any valid value.
unsigned number(const std::string& line, size_t& at) {
  unsigned value = 0;
  while (at < line.size() && is_digit(line[at])) {
    // Digits past the cap are still consumed, so `at` ends after the whole number. The largest
    // result is 99999 * 10 + 9 = 999999, which cannot overflow.
    if (value < 100000) value = value * 10 + static_cast<unsigned>(line[at] - '0');
    ++at;
  }
  return value;
}

}  // namespace

void Modem::command_byte(uint8_t byte, uint64_t now_us) {
  const char c = static_cast<char>(byte & 0x7F);  // a parity bit means nothing to commands
  // Echo comes before interpretation, so the line end that completes ATE0 is itself still echoed,
  // ahead of the OK.
  if (settings_.echo) emit(std::string(1, c), now_us);
  switch (input_) {
    case Input::IDLE:
      if (upper(c) == 'A') input_ = Input::GOT_A;
      return;
    case Input::GOT_A:
      if (upper(c) == 'T') {
        input_ = Input::LINE;
        line_.clear();
        line_overflow_ = false;
      } else if (c == '/') {
        input_ = Input::IDLE;
        // A/ runs at once, without waiting for a line end. Before any line has been stored it
        // repeats an empty one, which answers OK.
        execute_line(last_line_, now_us);
      } else if (upper(c) != 'A') {
        input_ = Input::IDLE;
      }
      return;
    case Input::LINE:
      line_byte(c, now_us);
      return;
  }
}

void Modem::line_byte(char c, uint64_t now_us) {
  const auto& s = settings_.s;
  if (static_cast<uint8_t>(c) == s[reg(ModemRegister::LINE_END)]) {
    input_ = Input::IDLE;
    // An overlong line is refused whole and does not replace what A/ repeats. Backspacing does not
    // clear the flag; only the next AT does.
    if (line_overflow_) {
      emit_result(ResultCode::ERROR, now_us);
      return;
    }
    // Stored before it runs, so A/ can also repeat a line that ended in ERROR.
    last_line_ = line_;
    execute_line(line_, now_us);
  } else if (static_cast<uint8_t>(c) == s[reg(ModemRegister::BACKSPACE)]) {
    if (line_.empty()) {
      // Typing T again reopens an empty line.
      input_ = Input::GOT_A;  // the T is rubbed out
    } else {
      line_.pop_back();
    }
  } else if (static_cast<uint8_t>(c) >= 0x20 && c != 0x7F) {
    if (line_.size() < MAX_COMMAND_LINE) {
      line_.push_back(c);
    } else {
      line_overflow_ = true;
    }
  }
}

void Modem::execute_line(const std::string& line, uint64_t now_us) {
  size_t at = 0;
  // Commands take effect one by one and are not undone: in "ATE0X" echo goes off, then X fails and
  // the whole line answers with a single ERROR.
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    switch (execute_command(line, at, now_us)) {
      case Outcome::NEXT:
        break;
      case Outcome::ERROR:
        emit_result(ResultCode::ERROR, now_us);
        return;
      case Outcome::DONE:
        emit_result(ResultCode::OK, now_us);
        return;
      case Outcome::DEFERRED:
        return;  // a dial gives its result when the call ends
    }
  }
  // A bare "AT" skips the loop and lands here.
  emit_result(ResultCode::OK, now_us);
}

Modem::Outcome Modem::execute_command(const std::string& line, size_t& at, uint64_t now_us) {
  const char command = upper(line[at++]);
  switch (command) {
    case 'D': {
      // D takes everything up to the line end, so no command can follow it on the same line.
      const std::string dial_string = line.substr(at);
      at = line.size();
      return start_dial(dial_string, now_us) ? Outcome::DEFERRED : Outcome::ERROR;
    }
    case 'S':
    case '?':
    case '=':
      // Steps back so that execute_s_register() sees the character itself and can tell S from a
      // bare ? or =.
      --at;
      return execute_s_register(line, at, now_us);
    case '&':
      return execute_ampersand(line, at);
    default:
      break;
  }
  // Read before the letter is checked, so a missing argument means 0: "E" is the same as "E0".
  const unsigned n = number(line, at);
  switch (command) {
    case 'E':
    case 'V':
    case 'Q': {
      if (n > 1) return Outcome::ERROR;
      bool& flag = command == 'E'   ? settings_.echo
                   : command == 'V' ? settings_.verbose
                                    : settings_.quiet;
      flag = n == 1;
      return Outcome::NEXT;
    }
    case 'Z':
      if (n > 1) return Outcome::ERROR;
      // The OK that follows is sent under the restored settings, so ATZ answers in words even
      // after Q1 or V0.
      reset(now_us, "reset by ATZ");
      return Outcome::DONE;  // the rest of the line is not looked at
    case 'H':
      return execute_hook(n, now_us);
    case 'I':
      return execute_info(n, now_us);
    default:
      return Outcome::ERROR;
  }
}

Modem::Outcome Modem::execute_hook(unsigned n, uint64_t now_us) {
  if (n > 1) return Outcome::ERROR;
  if (n == 0) {
    // No result is sent from here, since execute_line() gives the one result for the line.
    if (call_.active) end_call("hung up by ATH", ResultCode::OK, false, now_us);
    phase_ = Phase::ON_HOOK;
    return Outcome::NEXT;
  }
  // H1 with the line already off hook changes nothing and keeps the existing call record.
  if (phase_ == Phase::ON_HOOK) {
    begin_call_record(now_us);
    call_.steps = "off hook";
    phase_ = Phase::OFF_HOOK;
  }
  return Outcome::NEXT;
}

Modem::Outcome Modem::execute_info(unsigned n, uint64_t now_us) {
  switch (n) {
    case 0:
      emit_info("pagedial built-in modem", now_us);
      return Outcome::NEXT;
    case 1:
      emit_info(PAGEDIAL_VERSION, now_us);
      return Outcome::NEXT;
    default:
      return Outcome::ERROR;
  }
}

Modem::Outcome Modem::execute_s_register(const std::string& line, size_t& at, uint64_t now_us) {
  if (upper(line[at]) == 'S') {
    ++at;
    const unsigned n = number(line, at);
    // Checked before it is stored, so selected_register_ is always a valid index and a bad number
    // leaves the earlier selection in place.
    if (n >= S_REGISTER_COUNT) return Outcome::ERROR;
    selected_register_ = static_cast<int>(n);
  }
  if (at >= line.size()) return Outcome::NEXT;
  // At most one = or ? is handled per call. "S7=30?" selects 7 and stores 30, then execute_line()
  // comes back with the ?, which prints 030. An = without digits stores 0.
  if (line[at] == '=') {
    ++at;
    const unsigned value = number(line, at);
    if (value > 255) return Outcome::ERROR;
    settings_.s[selected_register_] = static_cast<uint8_t>(value);
  } else if (line[at] == '?') {
    ++at;
    // Room for three digits and the terminator; a register cannot exceed 255.
    char text[4];
    std::snprintf(text, sizeof text, "%03u", settings_.s[selected_register_]);
    emit_info(text, now_us);
  }
  return Outcome::NEXT;
}

Modem::Outcome Modem::execute_ampersand(const std::string& line, size_t& at) {
  if (at >= line.size()) return Outcome::ERROR;
  const char which = upper(line[at++]);
  const unsigned n = number(line, at);
  switch (which) {
    case 'F':
      if (n != 0) return Outcome::ERROR;
      // The selected S register is also kept, whereas reset() returns it to 0.
      settings_ = ModemSettings{};  // factory settings; a call under way is left alone
      return Outcome::NEXT;
    case 'C':
      if (n > 1) return Outcome::ERROR;
      settings_.dcd_mode = static_cast<uint8_t>(n);
      return Outcome::NEXT;
    case 'D':
      // set_control() treats whatever is not 0, 1 or 2 as mode 3, so the range is enforced here.
      if (n > 3) return Outcome::ERROR;
      settings_.dtr_mode = static_cast<uint8_t>(n);
      return Outcome::NEXT;
    default:
      return Outcome::ERROR;
  }
}

void Modem::reset(uint64_t now_us, const char* how) {
  // The call ends under the reason in `how`, without a result code; for ATZ that comes from
  // execute_line(). DTR, the line format and output not yet read are left as they are.
  if (call_.active) end_call(how, ResultCode::OK, false, now_us);
  phase_ = Phase::ON_HOOK;
  settings_ = ModemSettings{};
  selected_register_ = 0;
}

}  // namespace host
