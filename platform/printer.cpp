/*
 * Passes printer output and flushes to the machine's backend, each after a boundary call.
 */
#include "platform/printer.h"

#include <cstdint>

#include "platform/machine.h"

void printer_write(const char* data, size_t length) {
  auto& m = pc::machine();
  m.boundary(true);
  m.backend().printer_write({reinterpret_cast<const uint8_t*>(data), length});
}

void printer_flush() {
  auto& m = pc::machine();
  m.boundary(true);
  m.backend().printer_flush();
}
