// A modem on a fake clock, with the line as the program's UART drives it (1200 8N1, DTR on).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "host/modem/modem.h"

namespace modem_test {

inline constexpr uint64_t CHAR_US = 8334;        // one character at 1200 baud, 10 bits
inline constexpr uint64_t TICK_US = 54925;       // one BIOS clock tick
inline constexpr std::time_t WALL = 1714550400;  // 2024-05-01 08:00:00 UTC
inline constexpr uint64_t SECOND = 1000000;

// Log lines are stamped in local time; the tests read them in UTC.
inline void use_utc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

class ModemTest : public ::testing::Test {
 protected:
  explicit ModemTest(host::PhoneLine phone = host::PhoneLine::PAGER_ANSWERS)
      : modem(2, now, WALL, phone) {
    use_utc();
    modem.set_format({1200, 8, 'N', 1});
    modem.set_control(true, true, now);
  }

  // Sends `text` one character per character time.
  void send(const std::string& text) {
    for (const char c : text) {
      modem.host_byte(static_cast<uint8_t>(c), now);
      now += CHAR_US;
    }
  }
  // Lets `us` pass, the way a host wakes the modem at each of its timers.
  void wait(uint64_t us) {
    const uint64_t until = now + us;
    while (modem.next_timer_us() <= until) {
      now = std::max(now, modem.next_timer_us());
      ++timer_wakes;
      modem.advance(now);
      if (modem.next_timer_us() <= now) {
        ADD_FAILURE() << "a timer that is due stays due: a host would spin";
        break;
      }
    }
    now = until;
    modem.advance(now);
  }
  std::string output() {
    std::string text;
    uint8_t byte = 0;
    while (modem.take_output(byte, now)) text += static_cast<char>(byte);
    return text;
  }
  std::vector<std::string> log() { return modem.take_log_lines(); }

  uint64_t now = 5 * SECOND;  // declared before the modem, which starts at this time
  int timer_wakes = 0;        // the wakes wait() took for the modem's timers
  host::Modem modem;
};

}  // namespace modem_test
