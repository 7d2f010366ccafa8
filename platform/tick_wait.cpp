/*
 * Passes the announced wait to the current machine, after its boundary().
 */
#include "platform/tick_wait.h"

#include "platform/machine.h"

void announce_tick_wait(uint32_t ticks) {
  auto& m = pc::machine();
  m.boundary();
  m.await_ticks(ticks);
}
