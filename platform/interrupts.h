// The interrupt vector table and the processor's interrupt flag.
#pragma once

#include <cstdint>

#include "platform/vector_table.h"

// The address at which `routine` is loaded, to be stored in a vector.
FarPointer far_address(InterruptRoutine routine);

FarPointer get_vector(uint8_t number);                // DOS service 35h
void set_vector(uint8_t number, FarPointer routine);  // DOS service 25h

void disable_interrupts();  // CLI
void enable_interrupts();   // STI
