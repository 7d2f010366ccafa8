// An 8250/16450 UART: no FIFO, one received character at a time, the transmitter paced at the
// character time of the programmed divisor and line format.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/backend.h"

namespace pc {

class Uart8250 {
 public:
  enum Register : int {
    DATA = 0,
    IER = 1,
    IIR = 2,
    LCR = 3,
    MCR = 4,
    LSR = 5,
    MSR = 6,
    SCRATCH = 7
  };
  enum LineStatus : uint8_t {
    LSR_DATA_READY = 0x01,
    LSR_ERRORS = 0x1E,
    LSR_THR_EMPTY = 0x20,
    LSR_TX_EMPTY = 0x40,
  };
  enum LineControl : uint8_t { LCR_BREAK = 0x40, LCR_DLAB = 0x80 };
  enum ModemControl : uint8_t { MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08 };
  enum InterruptEnable : uint8_t {
    IER_RX = 0x01,
    IER_TX = 0x02,
    IER_LINE = 0x04,
    IER_MODEM = 0x08
  };

  static constexpr uint32_t CLOCK_DIVISOR_BASE = 115200;  // 1.8432 MHz / 16

  // `irq_changed` is called whenever irq_line() changes; the machine wires it to the 8259.
  Uart8250(uint16_t base, int irq, SerialLine* line, std::function<void()> irq_changed = {});

  uint16_t base() const { return base_; }
  int irq() const { return irq_; }

  uint8_t read(int offset, uint64_t now_us);
  void write(int offset, uint8_t value, uint64_t now_us);
  // Lets time pass: ends the character being sent, takes in the next received one. True when
  // anything the program can observe changed.
  bool advance(uint64_t now_us);
  // The interrupt line towards the 8259, gated by OUT2. Worked out again at the end of every
  // read, write and advance, in update_irq alone.
  bool irq_line() const { return irq_line_; }
  // A character waits in the holding register for the one being sent.
  bool holding() const { return tx_held_; }
  // When advance() next has something to do after `now_us`; NEVER if nothing is under way.
  uint64_t next_event_us(uint64_t now_us) const;

  LineFormat format() const;
  uint64_t character_time_us() const;

  // Register contents, for inspection by tests; reading them here has no side effect.
  uint16_t divisor() const { return divisor_; }
  uint8_t ier() const { return ier_; }
  uint8_t lcr() const { return lcr_; }
  uint8_t mcr() const { return mcr_; }
  uint8_t lsr() const { return lsr_; }

 private:
  uint8_t read_register(int offset);
  void write_register(int offset, uint8_t value, uint64_t now_us);
  bool pass_time(uint64_t now_us);
  void update_irq();
  void start_transmit(uint8_t byte, uint64_t start_us);
  void update_transmitter_status();
  void refresh_modem_status();
  void line_settings_changed();
  uint8_t interrupt_identification() const;

  uint16_t base_;
  int irq_;
  SerialLine* line_;
  std::function<void()> irq_changed_;
  bool irq_line_ = false;

  uint8_t rbr_ = 0;
  uint8_t ier_ = 0;
  uint8_t lcr_ = 0x03;
  uint8_t mcr_ = 0;
  uint8_t lsr_ = LSR_THR_EMPTY | LSR_TX_EMPTY;
  uint8_t msr_ = 0;
  uint8_t scratch_ = 0;
  uint16_t divisor_ = 12;       // 9600 baud until the BIOS programs it
  bool thr_interrupt_ = false;  // THRE interrupt pending until IIR is read or THR written

  bool tx_busy_ = false;  // the shift register is sending a character
  bool tx_held_ = false;  // the holding register has the next one
  uint8_t tx_held_byte_ = 0;
  uint64_t tx_done_us_ = 0;
  uint64_t rx_ready_us_ = 0;     // the receiver can finish its next character from here on
  uint64_t status_read_us_ = 0;  // when the modem status lines were last looked at
  LineFormat sent_format_{};
  uint8_t sent_control_ = 0xFF;
};

}  // namespace pc
