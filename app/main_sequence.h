// The program's main sequence: video set-up, the modem port from modem.dat (or asked once), the
// port's line settings through the BIOS, the serial driver, the banner, the phone list, and the
// final clear. The program's exit codes.
#pragma once

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_UNRECOGNISED_UART = 10;

// The program: runs on the modelled PC and returns the exit code.
int pagedial_main();
