// Running a program on the modelled PC.
#pragma once

#include <functional>

#include "platform/backend.h"
#include "platform/config.h"

namespace pc {

// The exit code of a program ended by Ctrl-Break or Ctrl-C.
inline constexpr int BREAK_EXIT_CODE = 130;

// Thrown by dos_exit through the program's frames to run_program.
struct ProgramExit {
  int code;
};

// A program to run: a callable that carries whatever it was given to work on.
using ProgramEntry = std::function<int()>;

// Powers up a machine with `backend` and `config`, runs `entry` and returns its exit code (or
// the code given to dos_exit). Files the program left open are closed and its memory released.
int run_program(Backend& backend, const MachineConfig& config, const ProgramEntry& entry);

}  // namespace pc

// DOS service 4Ch: ends the program at once with `code`.
[[noreturn]] void dos_exit(int code);
