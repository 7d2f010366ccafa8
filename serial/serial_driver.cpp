// The UART driver: finds the port in the BIOS table, hooks and unhooks the receive interrupt,
// takes one received character per interrupt, and sends by polling the transmitter.
#include <cstdint>

#include "platform/bios.h"
#include "platform/interrupts.h"
#include "platform/ports.h"
#include "serial/serial.h"

serial_driver_state serial_driver;

namespace {

// UART registers, as offsets from uart_base.
constexpr uint16_t UART_DATA = 0;  // receive buffer / transmit holding
constexpr uint16_t UART_INTERRUPT_ENABLE = 1;
constexpr uint16_t UART_LINE_CONTROL = 3;
constexpr uint16_t UART_MODEM_CONTROL = 4;
constexpr uint16_t UART_LINE_STATUS = 5;
constexpr uint16_t UART_MODEM_STATUS = 6;

constexpr uint8_t IER_RECEIVED_DATA = 0x01;
constexpr uint8_t LCR_BREAK = 0x40;
constexpr uint8_t MCR_OUT2 = 0x08;  // gates the UART's interrupt line onto the bus
constexpr uint8_t LSR_DATA_READY = 0x01;
constexpr uint8_t LSR_ERRORS = 0x1E;  // overrun, parity, framing, break
constexpr uint8_t LSR_THR_EMPTY = 0x20;
constexpr uint8_t MSR_DATA_SET_READY = 0x20;

// The master 8259.
constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint16_t PIC_MASK = 0x21;
constexpr uint8_t PIC_END_OF_INTERRUPT = 0x20;

constexpr uint8_t IRQ_VECTOR_BASE = 8;

uint8_t rx_storage[RX_RING_SIZE];

uint16_t uart_register(uint16_t offset) {
  return static_cast<uint16_t>(serial_driver.uart_base + offset);
}

int16_t current_irq() {
  return port_table[serial_driver.port_select].irq;
}

void mask_irq() {
  port_out(PIC_MASK, static_cast<uint8_t>(port_in(PIC_MASK) | 1u << current_irq()));
}

void unmask_irq() {
  port_out(PIC_MASK, static_cast<uint8_t>(port_in(PIC_MASK) & ~(1u << current_irq())));
}

// Only a port that serial_locate_port recognised is ever touched: base 0 would address the DMA
// controller.
bool port_recognised() {
  return serial_driver.uart_base != 0 &&
         serial_driver.uart_base == port_table[serial_driver.port_select].base;
}

}  // namespace

uint8_t serial_rx_vector() {
  return static_cast<uint8_t>(current_irq() + IRQ_VECTOR_BASE);
}

void serial_reset() {
  serial_driver = serial_driver_state{};
}

bool serial_locate_port(int16_t com_index, uint16_t* address_found) {
  serial_driver.com_index = com_index;
  uint16_t address = 0;
  if (com_index >= 0 && com_index <= 3) {
    address = bda_word(static_cast<uint16_t>(BDA_COM_BASE + 2 * com_index));
  }
  serial_driver.uart_base = address;
  if (address_found) *address_found = address;
  for (int16_t row = 0; row < 2; ++row) {
    if (address != 0 && address == port_table[row].base) {
      serial_driver.port_select = row;
      return true;
    }
  }
  return false;
}

void serial_install() {
  serial_driver.rx_error_count = 0;
  serial_driver.rx_overflow_count = 0;
  ring_init(&serial_driver.rx_ring, rx_storage, RX_RING_SIZE);
  if (!port_recognised()) return;
  serial_remove();
  disable_interrupts();
  port_out(PIC_COMMAND, PIC_END_OF_INTERRUPT);
  // A character and an error left over from before are cleared by reading them.
  port_in(uart_register(UART_LINE_STATUS));
  port_in(uart_register(UART_DATA));
  serial_driver.saved_rx_vector = get_vector(serial_rx_vector());
  set_vector(serial_rx_vector(), far_address(serial_rx_handler));
  unmask_irq();
  port_out(uart_register(UART_INTERRUPT_ENABLE), IER_RECEIVED_DATA);
  port_out(uart_register(UART_MODEM_CONTROL),
           static_cast<uint8_t>(port_in(uart_register(UART_MODEM_CONTROL)) | MCR_OUT2));
  // The main line goes on with interrupts enabled, so that characters are taken as they come.
  enable_interrupts();
}

void serial_remove() {
  if (!port_recognised()) return;
  mask_irq();
  port_out(uart_register(UART_MODEM_CONTROL),
           static_cast<uint8_t>(port_in(uart_register(UART_MODEM_CONTROL)) & ~MCR_OUT2));
  port_out(uart_register(UART_INTERRUPT_ENABLE), 0);
  mask_irq();
  if (!serial_driver.saved_rx_vector.is_null()) {
    set_vector(serial_rx_vector(), serial_driver.saved_rx_vector);
  }
}

void serial_send_byte(uint8_t byte) {
  while (!(port_in(uart_register(UART_LINE_STATUS)) & LSR_THR_EMPTY)) {
  }
  port_out(uart_register(UART_DATA), byte);
}

void serial_rx_handler() {
  const uint8_t status = port_in(uart_register(UART_LINE_STATUS));
  const uint8_t character = port_in(uart_register(UART_DATA));
  if (status & LSR_ERRORS) {
    ++serial_driver.rx_error_count;
  } else if (ring_put(character, &serial_driver.rx_ring) == -1) {
    ++serial_driver.rx_overflow_count;
  }
  disable_interrupts();
  port_out(PIC_COMMAND, PIC_END_OF_INTERRUPT);
}

bool serial_data_ready() {
  return port_in(uart_register(UART_LINE_STATUS)) & LSR_DATA_READY;
}

void serial_break_on() {
  const uint16_t line_control = uart_register(UART_LINE_CONTROL);
  port_out(line_control, static_cast<uint8_t>(port_in(line_control) | LCR_BREAK));
}

void serial_break_off() {
  const uint16_t line_control = uart_register(UART_LINE_CONTROL);
  port_out(line_control, static_cast<uint8_t>(port_in(line_control) & ~LCR_BREAK));
}

bool serial_data_set_ready() {
  return port_in(uart_register(UART_MODEM_STATUS)) & MSR_DATA_SET_READY;
}
