// The built-in modem driven by arbitrary bytes from the UART, clock steps and DTR changes: it
// never traps, every log line is printable text, and once input stops its timers run out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/modem/modem.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr uint64_t START_US = 1'000'000;
constexpr std::time_t WALL_START = 1'700'000'000;
// Dial pauses and carrier waits are at most 255 s each; a call is a few hundred steps at most.
constexpr int SETTLE_STEPS = 100'000;

void check_log(host::Modem& modem) {
  for (const std::string& line : modem.take_log_lines()) {
    FUZZ_CHECK(!line.empty());
    for (const char c : line) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const auto phone = static_cast<host::PhoneLine>(in.byte() % 4);
  host::Modem modem(2, START_US, WALL_START, phone);
  uint64_t now = START_US;
  bool dtr = true;
  modem.set_control(dtr, true, now);
  std::string output;
  while (!in.empty()) {
    const uint8_t op = in.byte();
    switch (op % 8) {
      case 0:  // a pause: up to about 65 s in steps of a millisecond
        now += uint64_t{in.word()} * 1000;
        modem.advance(now);
        break;
      case 1:  // a short gap, as between typed characters
        now += uint64_t{in.byte()} * 100;
        break;
      case 2:
        dtr = !dtr;
        modem.set_control(dtr, true, now);
        break;
      case 3: {
        uint8_t byte = 0;
        while (modem.take_output(byte, now)) output += static_cast<char>(byte);
        break;
      }
      case 4:
        modem.modem_status(now);
        break;
      default:  // a character, most of the time
        modem.host_byte(in.byte(), now);
        break;
    }
    check_log(modem);
  }
  for (int step = 0;; ++step) {
    const uint64_t next = modem.next_timer_us();
    if (next == pc::NEVER) break;
    FUZZ_CHECK(step < SETTLE_STEPS);
    now = next > now ? next : now;
    modem.advance(now);
    FUZZ_CHECK(modem.next_timer_us() == pc::NEVER || modem.next_timer_us() > now);
    check_log(modem);
  }
  modem.close(now);
  check_log(modem);
  FUZZ_CHECK(modem.next_timer_us() == pc::NEVER);
  return 0;
}
