// The program's main sequence: video set-up, the modem port from modem.dat (or asked once), the
// port's line settings through the BIOS, the serial driver, the banner, the phone list, and the
// final clear.
#pragma once

#include <cstdint>

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_UNRECOGNISED_UART = 10;

// The start-up state, reset at the start of every run.
struct startup_state {
  char modem_port_text[2] = {};  // the port digit and a terminator
  int16_t com_index = 0;         // zero-based COM port; -1 when the text is not a digit
};
extern startup_state startup;

// The program: runs on the modelled PC and returns the exit code.
int pagedial_main();

void show_banner();
void ask_modem_port();
