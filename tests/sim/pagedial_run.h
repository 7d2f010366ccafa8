// The whole program on the simulated machine, as the tests of the phone list run it.
#pragma once

#include "app/main_sequence.h"
#include "tests/sim/sim_pc.h"

namespace sim {

// Runs pagedial with the modem on COM2 already stored in modem.dat (unless the test stored a
// port of its own); the exit code.
inline int run_pagedial(SimPc& pc) {
  if (!pc.files.exists("modem.dat")) pc.files.write("modem.dat", "2\r\n");
  return pc.run(pagedial_main);
}

}  // namespace sim
