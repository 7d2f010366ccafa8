/*
 * Routes a port access to the interrupt controller or to the UART found at that port, and traces
 * it either way.
 */
#include "platform/ports.h"

#include "platform/machine.h"

uint8_t port_in(uint16_t port) {
  auto& m = pc::machine();
  m.boundary();
  if (port == pc::Pic8259::COMMAND_PORT || port == pc::Pic8259::MASK_PORT) {
    const uint8_t value = m.pic.read(port);
    m.trace(pc::BusEvent::PORT_IN, port, value);
    return value;
  }
  int offset = 0;
  pc::Uart8250* uart = m.uart_at(port, offset);
  if (!uart) {
    m.trace(pc::BusEvent::PORT_IN, port, 0xFF);
    return 0xFF;  // nothing answers on the bus
  }
  // Reading a register can itself alter the line status, so it is compared before and after, and
  // only a difference counts as a change.
  const uint8_t lsr_before = uart->lsr();
  const uint8_t value = uart->read(offset, m.now_us());
  m.trace(pc::BusEvent::PORT_IN, port, value);
  if (uart->lsr() != lsr_before) m.note_change();
  // The poll follows the read, so the value returned is the one from before it.
  if (offset == pc::Uart8250::LSR || offset == pc::Uart8250::MSR || offset == pc::Uart8250::IIR) {
    m.poll(pc::POLL_UART);
  }
  return value;
}

void port_out(uint16_t port, uint8_t value) {
  auto& m = pc::machine();
  m.boundary();
  m.note_change();
  // Traced before routing, so a write that no device takes still shows.
  m.trace(pc::BusEvent::PORT_OUT, port, value);
  if (port == pc::Pic8259::COMMAND_PORT || port == pc::Pic8259::MASK_PORT) {
    m.pic.write(port, value);
    return;
  }
  int offset = 0;
  if (pc::Uart8250* uart = m.uart_at(port, offset)) {
    uart->write(offset, value, m.now_us());
  }
}
