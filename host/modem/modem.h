// The built-in modem: a Hayes-command modem on a simulated telephone line, as a pure state
// machine. Every entry point takes the machine clock; the modem has no descriptor and does its
// timed work (dial pauses, carrier wait, escape guard time) when it is next called at or after
// next_timer_us(). Calls are described in readable log lines that the owner collects.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "host/modem/result_codes.h"
#include "platform/backend.h"

namespace host {

// What the simulated telephone line does when the modem dials. A pager service answers with
// tones and a voice, never with a carrier.
enum class PhoneLine : uint8_t { PAGER_ANSWERS, NO_DIAL_TONE, BUSY, NO_ANSWER };

inline constexpr int S_REGISTER_COUNT = 38;
inline constexpr size_t MAX_COMMAND_LINE = 255;  // characters after "AT"
using SRegisters = std::array<uint8_t, S_REGISTER_COUNT>;

constexpr SRegisters default_s_registers() {
  SRegisters r{};
  r[2] = '+';  // escape character
  r[3] = 13;   // command line end
  r[4] = 10;   // line feed of responses
  r[5] = 8;    // backspace
  r[6] = 2;    // seconds before blind dialing
  r[7] = 50;   // seconds to wait for carrier after dialing
  r[8] = 2;    // seconds of a comma pause
  r[9] = 6;    // carrier detect time, tenths of a second
  r[10] = 14;  // carrier loss time, tenths of a second
  r[11] = 95;  // DTMF tone duration and spacing, milliseconds
  r[12] = 50;  // escape guard time, fiftieths of a second
  return r;
}

// The settings that ATZ and AT&F put back.
struct ModemSettings {
  bool echo = true;      // E: command characters are echoed
  bool verbose = true;   // V: result codes as words framed by CR LF, else as numbers
  bool quiet = false;    // Q: no result codes at all
  bool pulse = false;    // the last of T/P given in a dial string
  uint8_t dcd_mode = 1;  // &C0: DCD always on; &C1: DCD follows the carrier
  uint8_t dtr_mode = 2;  // &D0 ignore DTR, &D1/&D2 a drop ends the call, &D3 also resets
  SRegisters s = default_s_registers();
};

enum class ModemRegister : uint8_t {
  ESCAPE_CHAR = 2,
  LINE_END = 3,
  LINE_FEED = 4,
  BACKSPACE = 5,
  BLIND_DIAL_WAIT = 6,
  CARRIER_WAIT = 7,
  COMMA_PAUSE = 8,
  TONE_DURATION = 11,
  GUARD_TIME = 12,
};

// The index of a named register in SRegisters.
constexpr int reg(ModemRegister r) {
  return static_cast<int>(r);
}

class Modem {
 public:
  // `start_us` is the machine clock and `wall_start` the calendar time at power-on; log lines
  // are stamped with the calendar time of each call.
  Modem(int com_number, uint64_t start_us, std::time_t wall_start,
        PhoneLine phone = PhoneLine::PAGER_ANSWERS);

  // A character from the UART.
  void host_byte(uint8_t byte, uint64_t now_us);
  // The next character towards the UART, if any.
  bool take_output(uint8_t& byte, uint64_t now_us);
  void set_control(bool dtr, bool rts, uint64_t now_us);
  void set_format(const pc::LineFormat& format) { format_ = format; }
  uint8_t modem_status(uint64_t now_us);
  // Does what is due by `now_us`.
  void advance(uint64_t now_us);
  uint64_t next_timer_us() const;
  // The line is closed (the program ends): a call still under way is ended and logged.
  void close(uint64_t now_us);

  // Finished log lines, oldest first, without line ends; the modem forgets them.
  std::vector<std::string> take_log_lines();

  const pc::LineFormat& format() const { return format_; }
  const ModemSettings& settings() const { return settings_; }
  bool dtr() const { return dtr_; }
  bool off_hook() const { return phase_ != Phase::ON_HOOK; }
  uint32_t dropped_without_dtr() const { return dropped_without_dtr_; }
  // Dials a character ended before their last digit was dialled, so far.
  uint64_t dials_cut_off() const { return dials_cut_off_; }

 private:
  enum class Phase : uint8_t {
    ON_HOOK,
    DIALING,           // waiting for the dial tone, dialing, pausing: any character aborts
    AWAITING_CARRIER,  // dialed; only a guarded escape sequence is taken
    OFF_HOOK,          // in command mode with the line held (after H1 or a dial ending in ";")
  };
  enum class Input : uint8_t { IDLE, GOT_A, LINE };
  struct DialStep {
    enum Kind : uint8_t { DIAL_TONE, DIGIT, PAUSE, WAIT_TONE, QUIET_ANSWER, FLASH } kind;
    char digit = 0;
    bool pulse = false;
    uint64_t duration_us = 0;
  };
  // What the log line of the call in progress says so far.
  struct CallRecord {
    bool active = false;
    uint64_t start_us = 0;
    std::string steps;   // "dialled 555 (tone), pause 2 s, ..."
    std::string digits;  // digits dialed since the last other step
    int digit_groups = 0;
    bool pulse = false;
  };

  // Command mode (modem_commands.cpp).
  void command_byte(uint8_t byte, uint64_t now_us);
  void line_byte(char c, uint64_t now_us);
  enum class Outcome : uint8_t { NEXT, ERROR, DONE, DEFERRED };
  void execute_line(const std::string& line, uint64_t now_us);
  Outcome execute_command(const std::string& line, size_t& at, uint64_t now_us);
  Outcome execute_hook(unsigned n, uint64_t now_us);
  Outcome execute_info(unsigned n, uint64_t now_us);
  Outcome execute_ampersand(const std::string& line, size_t& at);
  Outcome execute_s_register(const std::string& line, size_t& at, uint64_t now_us);
  void reset(uint64_t now_us, const char* how);
  void emit(const std::string& text, uint64_t now_us);
  void emit_result(ResultCode code, uint64_t now_us);
  void emit_info(const std::string& text, uint64_t now_us);
  std::string response_line_end() const;  // S3 and S4

  // Calls (modem_dial.cpp).
  bool start_dial(const std::string& dial_string, uint64_t now_us);
  bool compile_dial(const std::string& dial_string, std::vector<DialStep>& steps,
                    bool& stay_off_hook);
  void run_dial(uint64_t now_us);
  uint64_t dialing_seen_us() const;
  bool ends_call(const DialStep& step) const;
  uint64_t carrier_wait_us() const;
  void finish_step(const DialStep& step);
  void dialing_done(uint64_t at_us);
  void awaiting_carrier_byte(uint8_t byte, uint64_t quiet_since_us, uint64_t now_us);
  bool escape_settles() const;
  bool digits_to_come() const;
  void check_escape(uint64_t now_us);
  void end_call(const std::string& how, ResultCode code, bool send_code, uint64_t at_us);
  void log_digits();
  void begin_call_record(uint64_t now_us);
  std::string timestamp(uint64_t us) const;
  // The clock as the modem goes by it: never earlier than it has been.
  uint64_t clock(uint64_t now_us);
  uint64_t guard_us() const;

  int com_number_;
  uint64_t start_us_;
  std::time_t wall_start_;
  PhoneLine phone_;

  ModemSettings settings_;
  pc::LineFormat format_{};
  bool dtr_ = false;
  uint32_t dropped_without_dtr_ = 0;
  uint64_t dials_cut_off_ = 0;
  std::string output_;  // towards the UART
  size_t output_read_ = 0;
  uint64_t last_activity_us_ = 0;  // the last character either way, for the escape guard time
  uint64_t latest_us_ = 0;         // the latest time the modem has been told

  Input input_ = Input::IDLE;
  std::string line_;  // the command line after "AT"
  bool line_overflow_ = false;
  std::string last_line_;  // what A/ repeats
  int selected_register_ = 0;

  Phase phase_ = Phase::ON_HOOK;
  std::vector<DialStep> steps_;
  size_t step_ = 0;
  uint64_t step_end_us_ = 0;
  bool stay_off_hook_ = false;  // the dial string ended in ";"
  uint64_t carrier_deadline_us_ = 0;
  std::string escape_seen_;  // escape characters taken while awaiting carrier
  uint64_t last_escape_us_ = 0;
  CallRecord call_;
  std::vector<std::string> log_lines_;
};

}  // namespace host
