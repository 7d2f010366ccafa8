// For the end-to-end tests: holds a loopback TCP port the system chose (see held_port.h),
// prints it, and keeps it until standard input ends, as it does when the test that started this
// ends in any way.
#include <unistd.h>

#include <cstdio>

#include "tests/sim/held_port.h"

int main() {
  const sim::HeldPort held;
  if (held.port() == 0) {
    std::perror("hold_port: no port");
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(held.port()));
  std::fflush(stdout);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
