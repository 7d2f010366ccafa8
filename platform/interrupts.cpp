#include "platform/interrupts.h"

#include "platform/machine.h"

FarPointer far_address(InterruptRoutine routine) {
  return pc::machine().register_routine(routine);
}

FarPointer get_vector(uint8_t number) {
  auto& m = pc::machine();
  m.boundary(true);
  const FarPointer routine = m.vectors[number];
  m.trace(pc::BusEvent::GET_VECTOR, number,
          static_cast<uint32_t>(routine.segment) << 16 | routine.offset);
  return routine;
}

void set_vector(uint8_t number, FarPointer routine) {
  auto& m = pc::machine();
  m.boundary(true);
  m.vectors[number] = routine;
  m.trace(pc::BusEvent::SET_VECTOR, number,
          static_cast<uint32_t>(routine.segment) << 16 | routine.offset);
  m.note_change();
}

void disable_interrupts() {
  auto& m = pc::machine();
  m.boundary();
  m.trace(pc::BusEvent::CLI);
  m.interrupt_flag = false;
}

void enable_interrupts() {
  auto& m = pc::machine();
  m.trace(pc::BusEvent::STI);
  m.interrupt_flag = true;
  m.boundary();  // what became pending meanwhile is taken now
  // A main line that keeps opening and closing interrupts around a look at what a handler fills
  // is waiting for an interrupt.
  m.poll(pc::POLL_UART, pc::Machine::INTERRUPT_WAIT_POLL_LIMIT);
}
