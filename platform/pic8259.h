// The master 8259 interrupt controller as the PC wires it: command port 20h, mask port 21h,
// edge-triggered requests, fixed priority (IRQ 0 highest).
#pragma once

#include <cstdint>

namespace pc {

class Pic8259 {
 public:
  static constexpr uint16_t COMMAND_PORT = 0x20;
  static constexpr uint16_t MASK_PORT = 0x21;
  static constexpr uint8_t BIOS_MASK = 0xB8;  // what the BIOS leaves: IRQ 3, 4, 5 and 7 masked
  static constexpr uint8_t VECTOR_BASE = 0x08;

  uint8_t read(uint16_t port) const;
  void write(uint16_t port, uint8_t value);

  // The level of an interrupt line; a rising edge latches a request.
  void set_line(int irq, bool high);
  // The request to deliver now, or -1: unmasked, and above every interrupt in service.
  int pending() const;
  // The processor takes `irq`: the request becomes in service until an end of interrupt.
  void acknowledge(int irq);

  uint8_t mask = BIOS_MASK;  // IMR
  uint8_t requests = 0;      // IRR
  uint8_t in_service = 0;    // ISR
  uint8_t lines = 0;         // current line levels
  uint32_t eoi_count = 0;    // ends of interrupt received, for tests of handlers

 private:
  bool read_isr_ = false;  // OCW3 selects which register port 20h reads
};

}  // namespace pc
