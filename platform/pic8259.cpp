#include "platform/pic8259.h"

namespace pc {

uint8_t Pic8259::read(uint16_t port) const {
  if (port == MASK_PORT) return mask;
  return read_isr_ ? in_service : requests;
}

void Pic8259::write(uint16_t port, uint8_t value) {
  if (port == MASK_PORT) {
    mask = value;
    return;
  }
  if (value & 0x10) {  // ICW1 starts an initialisation; the BIOS set-up is kept
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) read_isr_ = value & 0x01;
    return;
  }
  // OCW2: 20h non-specific EOI, 60h + n specific EOI for level n.
  if ((value & 0xE0) == 0x20) {
    for (int irq = 0; irq < 8; ++irq) {
      if (in_service & (1u << irq)) {
        in_service &= ~(1u << irq);
        break;
      }
    }
    ++eoi_count;
  } else if ((value & 0xE0) == 0x60) {
    in_service &= ~(1u << (value & 7));
    ++eoi_count;
  }
}

void Pic8259::set_line(int irq, bool high) {
  const uint8_t bit = 1u << irq;
  if (high && !(lines & bit)) requests |= bit;
  if (!high) requests &= ~bit;  // a request withdrawn before it is taken is lost, as on the PC
  lines = high ? (lines | bit) : (lines & ~bit);
}

int Pic8259::pending() const {
  for (int irq = 0; irq < 8; ++irq) {
    const uint8_t bit = 1u << irq;
    if (in_service & bit) return -1;  // nothing of lower priority until its EOI
    if ((requests & bit) && !(mask & bit)) return irq;
  }
  return -1;
}

void Pic8259::acknowledge(int irq) {
  requests &= ~(1u << irq);
  in_service |= 1u << irq;
}

}  // namespace pc
