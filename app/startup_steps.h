// The start-up state and the steps of the main sequence that the port prompt and the scripted
// programs share with it, and the Ctrl-Break handler.
#pragma once

#include <cstdint>

// The start-up state, reset at the start of every run.
struct startup_state {
  char modem_port_text[2] = {};  // the port digit and a terminator
  int16_t com_index = 0;         // zero-based COM port; -1 when the text is not a digit
};
extern startup_state startup;

void show_banner();
void ask_modem_port();

// A run's beginning: every subsystem's state reset, the Ctrl-Break handler hooked, the video
// adapter examined and the window kit set up for it.
void start_program();

// The port that startup.modem_port_text names: initialised through the BIOS (1200 8N1, a
// carriage return to the modem), a second for the modem to settle, the UART looked up and the
// serial driver installed. False, with the console message and nothing installed, when the UART
// is not recognised.
bool open_modem_port();

// Reads modem.dat: true when it opened. Its first character, or nothing when the file is empty,
// is left in startup.modem_port_text.
bool read_modem_port_file();

// Hooks INT 23h (Ctrl-Break): the serial driver is removed if it is installed and the program
// ends with pc::BREAK_EXIT_CODE.
void install_break_handler();
