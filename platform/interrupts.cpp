#include "platform/interrupts.h"

#include "platform/machine.h"

FarPointer far_address(InterruptRoutine routine) {
  return pc::machine().register_routine(routine);
}

FarPointer get_vector(uint8_t number) {
  auto& m = pc::machine();
  m.boundary(true);
  return m.vectors[number];
}

void set_vector(uint8_t number, FarPointer routine) {
  auto& m = pc::machine();
  m.boundary(true);
  m.vectors[number] = routine;
  m.note_change();
}

void disable_interrupts() {
  auto& m = pc::machine();
  m.boundary();
  m.interrupt_flag = false;
}

void enable_interrupts() {
  auto& m = pc::machine();
  m.interrupt_flag = true;
  m.boundary();  // what became pending meanwhile is taken now
}
