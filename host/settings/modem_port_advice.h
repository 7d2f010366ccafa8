// What to do when the modem's port, as modem.dat names it, has no UART the program drives: the
// line that follows the program's own message on standard error.
#pragma once

#include <optional>
#include <string>

#include "host/settings/settings.h"

namespace host {

// `modem_dat` is the file's contents, nullopt when there is none (the port was chosen at the
// prompt and could not be stored).
std::string modem_port_advice(const Settings& settings,
                              const std::optional<std::string>& modem_dat);

}  // namespace host
