#include "platform/run.h"

#include <cstdlib>

#include "platform/machine.h"

namespace pc {

int run_program(Backend& backend, const MachineConfig& config, const ProgramEntry& entry) {
  Machine m(backend, config);
  m.default_break_action = [] { dos_exit(BREAK_EXIT_CODE); };  // DOS's own: the program ends
  set_current_machine(&m);
  // However the program ends, DOS takes back its files and memory.
  struct Release {
    Machine& m;
    ~Release() {
      close_all_files(m);
      for (void* block : m.heap_blocks) std::free(block);
      m.heap_blocks.clear();
      set_current_machine(nullptr);
    }
  } release{m};
  int code = 0;
  try {
    code = entry();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  m.finish_sending();
  m.present();
  return code;
}

}  // namespace pc

void dos_exit(int code) {
  throw pc::ProgramExit{code};
}
