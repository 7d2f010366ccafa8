/*
 * Answers BIOS calls from the state of the modelled machine: its data area, UARTs, key queue and
 * text screen. The services call boundary on the machine before they look at that state. Those
 * that wait, for a key or a serial line, loop over a test, idle and another boundary, so machine
 * time can pass. Reads of the data area go through bda_read, which also tells the machine when a
 * program is watching the tick count.
 */
#include "platform/bios.h"

#include <array>

#include "platform/machine.h"
#include "platform/text_screen.h"
#include "platform/timer_rate.h"

using pc::Machine;
using pc::Uart8250;

namespace {

// INT 14h service 0's baud rates, by bits 7-5 of the parameter.
constexpr std::array<uint16_t, 8> BIOS_DIVISORS = {1047, 768, 384, 192, 96, 48, 24, 12};

// Waits as the BIOS does, for at most the port's timeout (seconds in the BIOS data area).
template <typename Condition>
bool wait_for(Machine& m, int port, Condition condition) {
  // The count restarts at midnight, hence the modulo below: from 5 ticks before the wrap to 3
  // after it gives 8. A timeout of 1 second is 18 ticks; with 0 the condition is tested once and
  // failure follows at once.
  const uint32_t start = m.tick_count();
  const uint32_t limit = m.bda[BDA_COM_TIMEOUT + port] * 18u;
  while (!condition()) {
    const uint32_t now = m.tick_count();
    const uint32_t elapsed = (now + pc::TICKS_PER_DAY - start) % pc::TICKS_PER_DAY;
    if (elapsed >= limit) return false;
    m.idle(static_cast<pc::PollKind>(pc::POLL_TICKS | pc::POLL_UART));
    m.boundary(true);
  }
  return true;
}

uint8_t uart_read(Machine& m, Uart8250& uart, int offset) {
  return uart.read(offset, m.now_us());
}

void uart_write(Machine& m, Uart8250& uart, int offset, uint8_t value) {
  uart.write(offset, value, m.now_us());
  m.note_change();
}

// Service 1: raises DTR and RTS, waits for DSR and CTS and an empty holding register, sends.
uint16_t serial_send(Machine& m, Uart8250& uart, int port, uint8_t value) {
  uart_write(m, uart, Uart8250::MCR, Uart8250::MCR_DTR | Uart8250::MCR_RTS);
  constexpr uint8_t READY = pc::LINE_DSR | pc::LINE_CTS;
  // Each wait has its own full timeout, so a call can take up to twice the port's setting.
  const bool ready =
      wait_for(m, port, [&] { return (uart_read(m, uart, Uart8250::MSR) & READY) == READY; }) &&
      wait_for(m, port, [&] { return uart.lsr() & Uart8250::LSR_THR_EMPTY; });
  // Bit 7 of AH marks the timeout; AL hands back the character that was not sent.
  if (!ready) return static_cast<uint16_t>((uart.lsr() | 0x80) << 8 | value);
  uart_write(m, uart, Uart8250::DATA, value);
  return static_cast<uint16_t>(uart.lsr() << 8 | value);
}

// Service 2: raises DTR, waits for DSR and a received character, takes it.
uint16_t serial_receive(Machine& m, Uart8250& uart, int port, uint8_t value) {
  uart_write(m, uart, Uart8250::MCR, Uart8250::MCR_DTR);
  const bool ready =
      wait_for(m, port, [&] { return uart_read(m, uart, Uart8250::MSR) & pc::LINE_DSR; }) &&
      wait_for(m, port, [&] { return uart.lsr() & Uart8250::LSR_DATA_READY; });
  if (!ready) return static_cast<uint16_t>((uart.lsr() | 0x80) << 8 | value);
  // The status is read before the data so that its error bits belong to the character being taken.
  const uint8_t lsr = uart_read(m, uart, Uart8250::LSR);
  const uint8_t data = uart_read(m, uart, Uart8250::DATA);
  // uart_read does not note a change as uart_write does, so taking the character is noted here.
  m.note_change();
  return static_cast<uint16_t>((lsr & Uart8250::LSR_ERRORS) << 8 | data);
}

}  // namespace

uint16_t bios_serial(uint8_t service, uint8_t value, uint16_t port) {
  auto& m = pc::machine();
  m.boundary(true);
  if (port >= pc::COM_PORTS) return 0x8000;
  const uint16_t base = m.get_bda_word(BDA_COM_BASE + 2 * port);
  int offset = 0;
  Uart8250* uart = base ? m.uart_at(base, offset) : nullptr;
  // A base of 0 in the data area means the port is not fitted; AX comes back as it was passed.
  if (!uart) return static_cast<uint16_t>(service << 8 | value);  // no port: nothing happens
  const auto status = [&] {
    return static_cast<uint16_t>(uart_read(m, *uart, Uart8250::LSR) << 8 |
                                 uart_read(m, *uart, Uart8250::MSR));
  };
  switch (service) {
    case 0: {
      // Value 83h has 4 in its top three bits, so divisor 96, which is 1200 baud (115200 / 96);
      // its low five bits, 03h, become the line format.
      const uint16_t divisor = BIOS_DIVISORS[value >> 5];
      // While DLAB is set, the DATA and IER offsets reach the low and high divisor bytes. The
      // format write clears DLAB again, so the final IER write turns interrupts off and leaves the
      // divisor alone.
      uart_write(m, *uart, Uart8250::LCR, Uart8250::LCR_DLAB);
      uart_write(m, *uart, Uart8250::DATA, divisor & 0xFF);
      uart_write(m, *uart, Uart8250::IER, divisor >> 8);
      uart_write(m, *uart, Uart8250::LCR, value & 0x1F);
      uart_write(m, *uart, Uart8250::IER, 0);
      return status();
    }
    case 1:
      return serial_send(m, *uart, port, value);
    case 2:
      return serial_receive(m, *uart, port, value);
    case 3:
      return status();
    default:
      return static_cast<uint16_t>(service << 8 | value);
  }
}

uint8_t bios_video_mode() {
  auto& m = pc::machine();
  m.boundary(true);
  return m.bda[BDA_VIDEO_MODE];
}

void bios_set_cursor(uint8_t row, uint8_t column) {
  auto& m = pc::machine();
  m.boundary(true);
  // Column in the low byte, row in the high one: row 5, column 10 is stored as the word 050Ah.
  m.bda[BDA_CURSOR] = column;
  m.bda[BDA_CURSOR + 1] = row;
}

void bios_get_cursor(uint8_t& row, uint8_t& column) {
  auto& m = pc::machine();
  m.boundary(true);
  column = m.bda[BDA_CURSOR];
  row = m.bda[BDA_CURSOR + 1];
}

void bios_write_char_attr(uint8_t character, uint8_t attribute, uint16_t count) {
  auto& m = pc::machine();
  m.boundary(true);
  pc::write_char_attr(m, character, attribute, count);
}

void bios_teletype(uint8_t character) {
  auto& m = pc::machine();
  m.boundary(true);
  pc::teletype(m, character);
}

uint8_t bios_video_adapter() {
  auto& m = pc::machine();
  m.boundary(true);
  return static_cast<uint8_t>(m.config().adapter);
}

uint16_t bios_read_key() {
  auto& m = pc::machine();
  for (;;) {
    m.boundary(true);
    uint16_t code = 0;
    // Queued keys are handed out before the hang-up test, so Esc is made up only once the queue is
    // empty.
    if (m.take_key(code)) return code;
    if (m.hung_up()) {
      m.answer_hung_up_read();
      return 0x011B;  // Esc
    }
    m.idle(pc::POLL_KEYBOARD);
  }
}

// Leaves the key in the queue for bios_read_key. After a hang-up it reports Esc on every call with
// an empty queue; when it returns false, key is unchanged.
bool bios_peek_key(uint16_t& key) {
  auto& m = pc::machine();
  m.boundary(true);
  if (!m.key_queue.empty()) {
    key = m.key_queue.front().code;
    return true;
  }
  if (m.hung_up()) {
    key = 0x011B;
    return true;
  }
  m.poll(pc::POLL_KEYBOARD);
  return false;
}

uint8_t bios_shift_flags() {
  auto& m = pc::machine();
  m.boundary(true);
  return m.bda[BDA_SHIFT_FLAGS];
}

namespace {
void bda_read(uint16_t offset, int size) {
  auto& m = pc::machine();
  m.boundary();
  // True when any byte read falls in the four at 6Ch-6Fh: a word at 6Bh counts, since 6Bh + 2 is
  // past 6Ch, while one at 70h does not.
  if (offset < BDA_TICK_COUNT + 4 && offset + size > BDA_TICK_COUNT) m.poll(pc::POLL_TICKS);
}
}  // namespace

uint8_t bda_byte(uint16_t offset) {
  bda_read(offset, 1);
  return pc::machine().bda[offset & 0xFF];
}

uint16_t bda_word(uint16_t offset) {
  bda_read(offset, 2);
  return pc::machine().get_bda_word(offset & 0xFF);
}

uint32_t bda_dword(uint16_t offset) {
  bda_read(offset, 4);
  auto& m = pc::machine();
  // Low word first; each offset is masked separately, so a read at FEh takes its high word from
  // 00h.
  return m.get_bda_word(offset & 0xFF) | static_cast<uint32_t>(m.get_bda_word((offset + 2) & 0xFF))
                                             << 16;
}
