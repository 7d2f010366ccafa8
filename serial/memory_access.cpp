// Byte access at an address and block copies, for code that works on memory outside its own
// variables (video memory, the BIOS data area).
#include <cstring>

#include "serial/serial.h"

uint8_t peek_byte(const volatile uint8_t* address) {
  return *address;
}

void poke_byte(volatile uint8_t* address, uint8_t value) {
  *address = value;
}

void copy_bytes(void* destination, const void* source, size_t count) {
  if (count == 0) return;
  std::memmove(destination, source, count);
}
