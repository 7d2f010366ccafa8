// What the interrupt vector table holds: the far addresses of interrupt routines.
#pragma once

#include <cstdint>

// A segment:offset address, as the vector table stores it; 0:0 is the null pointer.
struct FarPointer {
  uint16_t segment = 0;
  uint16_t offset = 0;
  bool is_null() const { return segment == 0 && offset == 0; }
  bool operator==(const FarPointer&) const = default;
};

// An interrupt routine: called with interrupts disabled; its return is the IRET.
using InterruptRoutine = void (*)();
