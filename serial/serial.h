// The serial port driver: one 8250/16450 UART (3F8h on IRQ 4 or 2F8h on IRQ 3) with its own
// receive interrupt handler filling a ring, and polled sending.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/interrupts.h"

inline constexpr size_t RX_RING_SIZE = 10000;  // holds at most RX_RING_SIZE - 1 characters

struct port_entry {
  uint16_t base;
  int16_t irq;  // the vector is irq + 8
};
inline constexpr port_entry port_table[2] = {{0x3F8, 4}, {0x2F8, 3}};

// Read position, write position, start and end of storage; empty when read == write.
struct ring_buffer {
  uint8_t* read = nullptr;
  uint8_t* write = nullptr;
  uint8_t* start = nullptr;
  uint8_t* end = nullptr;
};

// The driver's state, reset at the start of every run.
struct serial_driver_state {
  int16_t com_index = 0;       // zero-based COM port given by start-up
  uint16_t uart_base = 0;      // I/O base of the UART in use, from the BIOS data area
  int16_t port_select = 0;     // port_table row of uart_base
  FarPointer saved_rx_vector;  // the routine the handler replaced; 0:0 = nothing saved
  ring_buffer rx_ring;
  uint16_t rx_error_count = 0;     // characters dropped for a line status error
  uint16_t rx_overflow_count = 0;  // characters dropped because the ring was full
};
extern serial_driver_state serial_driver;

void serial_reset();

// Reads the COM base word for `com_index` from the BIOS data area and keeps it; true when it is
// 3F8h or 2F8h. `address_found` receives the address either way (0 for an index outside 0-3).
bool serial_locate_port(int16_t com_index, uint16_t* address_found);
// Both touch the hardware only for a port serial_locate_port recognised; install leaves the main
// line with interrupts enabled.
void serial_install();
void serial_remove();                 // safe when nothing is installed
void serial_send_byte(uint8_t byte);  // waits for the transmitter, without a time limit
void serial_rx_handler();
uint8_t serial_rx_vector();  // where install puts the handler: the port's IRQ + 8

void ring_init(ring_buffer* ring, uint8_t* storage, size_t size);
int16_t ring_put(uint8_t byte, ring_buffer* ring);  // 0 stored, -1 full

// Operations the application does not use: the rest of the driver's own interface, kept whole
// and held to what it promises by the tests.
int16_t ring_has_data(ring_buffer* ring);
int16_t ring_get(ring_buffer* ring);  // the oldest character, or -1 when empty
bool serial_data_ready();             // line status bit 0: a received character is waiting
void serial_break_on();               // line control bit 6: holds the line in the break state
void serial_break_off();              // line control bit 6 cleared: the line leaves the break state
bool serial_data_set_ready();         // modem status bit 5: the modem is present and ready
uint8_t peek_byte(const volatile uint8_t* address);
void poke_byte(volatile uint8_t* address, uint8_t value);
// Copies `count` bytes; overlapping ranges are copied as if through a temporary buffer.
void copy_bytes(void* destination, const void* source, size_t count);
