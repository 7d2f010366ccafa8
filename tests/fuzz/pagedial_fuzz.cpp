// The whole program on the simulated PC, set up from the input as tests/fuzz/pagedial_input.h
// reads it. It never traps, never waits for ever, and ends with one of its exit codes.
#include <cstddef>
#include <cstdint>

#include "app/main_sequence.h"
#include "platform/run.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/pagedial_input.h"
#include "tests/sim/sim_pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Its files in memory: the program reads and writes them record by record, as on a disk,
  // without a system call for each (the test files_in_memory holds them to the disk's results).
  sim::SimPc pc(sim::IN_MEMORY);
  fuzz::set_up_whole_program(pc, data, size);
  int code = -1;
  try {
    code = pc.run(pagedial_main);
  } catch (const sim::Stalled& stalled) {
    fuzz::property_failed(stalled.what(), __FILE__, __LINE__);
  }
  FUZZ_CHECK(code == EXIT_OK || code == EXIT_UNRECOGNISED_UART || code == pc::BREAK_EXIT_CODE);
  return 0;
}
