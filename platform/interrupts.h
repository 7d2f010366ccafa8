// The interrupt vector table and the processor's interrupt flag.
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

// The address at which `routine` is loaded, to be stored in a vector.
FarPointer far_address(InterruptRoutine routine);

FarPointer get_vector(uint8_t number);                // DOS service 35h
void set_vector(uint8_t number, FarPointer routine);  // DOS service 25h

void disable_interrupts();  // CLI
void enable_interrupts();   // STI
