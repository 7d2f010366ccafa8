// Steps of the main sequence that the port prompt shares with it, and the Ctrl-Break handler.
#pragma once

// Reads modem.dat: true when it opened. Its first character, or nothing when the file is empty,
// is left in startup.modem_port_text.
bool read_modem_port_file();

// Hooks INT 23h (Ctrl-Break): the serial driver is removed if it is installed and the program
// ends with pc::BREAK_EXIT_CODE.
void install_break_handler();
