// The receive ring: the interrupt handler writes at the write position, a reader takes from the
// read position; one slot always stays free so that "full" and "empty" differ.
#include "platform/interrupts.h"
#include "serial/serial.h"

namespace {

uint8_t* next_position(const ring_buffer* ring, uint8_t* position) {
  uint8_t* next = position + 1;
  return next == ring->end ? ring->start : next;
}

}  // namespace

void ring_init(ring_buffer* ring, uint8_t* storage, size_t size) {
  ring->read = storage;
  ring->write = storage;
  ring->start = storage;
  ring->end = storage + size;
}

int16_t ring_put(uint8_t byte, ring_buffer* ring) {
  *ring->write = byte;
  uint8_t* next = next_position(ring, ring->write);
  if (next == ring->read) return -1;
  ring->write = next;
  return 0;
}

int16_t ring_has_data(ring_buffer* ring) {
  disable_interrupts();
  const bool has_data = ring->read != ring->write;
  enable_interrupts();
  return has_data ? 1 : 0;
}

int16_t ring_get(ring_buffer* ring) {
  disable_interrupts();
  if (ring->read == ring->write) {
    enable_interrupts();
    return -1;
  }
  const uint8_t byte = *ring->read;
  ring->read = next_position(ring, ring->read);
  enable_interrupts();
  return byte;
}
