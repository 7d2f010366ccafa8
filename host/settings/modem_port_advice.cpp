/*
 * Picks one line of advice from the first byte of modem.dat and the setting of the port it names:
 * no file, no port digit, a port past COM2, a line that is set but was not found, or no line at
 * all.
 */
#include "host/settings/modem_port_advice.h"

namespace host {

namespace {

// The program's driver knows the UARTs of COM1 and COM2 only.
constexpr char LAST_DRIVEN_PORT = '2';

std::string port_setting(char digit) {
  return std::string("--com") + digit + "=modem (or PAGEDIAL_COM" + digit + "=modem)";
}

}  // namespace

std::string modem_port_advice(const Settings& settings,
                              const std::optional<std::string>& modem_dat) {
  const std::string ask_again = "remove modem.dat to be asked for the port again";
  if (!modem_dat) {
    return "the modem's port must be COM1 or COM2 with a line on it, as " + port_setting('1') +
           " gives COM1";
  }
  // Only the first byte counts, so "2" and "2" with a line end both mean COM2. An empty file
  // becomes a NUL, which the range test below turns away.
  const char digit = modem_dat->empty() ? '\0' : (*modem_dat)[0];
  if (digit < '1' || digit > '9') {
    return "modem.dat names no port (it should hold 1 or 2): " + ask_again;
  }
  const std::string port = std::string("COM") + digit;
  if (digit > LAST_DRIVEN_PORT) {
    return "modem.dat names " + port +
           " for the modem, and the modem must be on COM1 or COM2: put 1 or 2 in modem.dat, or " +
           ask_again;
  }
  // Only '1' and '2' get this far, so the index is 0 or 1.
  const std::string& line = settings.com[static_cast<size_t>(digit - '1')];
  if (line != "none")
    return port + " (" + line + ") was not found as the modem's port: " + ask_again;
  return "modem.dat names " + port + " for the modem, and " + port + " has no line (" + line +
         "): give it one with " + port_setting(digit) + " or another device of --help, or " +
         ask_again;
}

}  // namespace host
