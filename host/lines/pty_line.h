// A COM port on a pseudo-terminal (pty): the program holds the master side and makes the slave
// reachable through a symbolic link, so that another program can act as the modem. DSR and CTS
// are on while the other end has the slave open; it may come and go during the run. Unlike a
// device or a TCP peer it is made at start and kept to the end: the other program needs the
// link before the first call, no one else can reach the modem behind it, and closing the master
// between calls would hang that program up.
#pragma once

#include <memory>
#include <string>

#include "host/lines/host_line.h"

namespace host {

// How often a pty nobody has open is looked at again.
inline constexpr uint64_t PTY_PEER_CHECK_US = 100000;

// `link` is where the slave is made reachable; empty for "pagedial-comN" in the current
// directory. A given path where something already is is refused and left alone; the default
// name replaces only a dangling link that an earlier run left. close() removes only its own link.
std::unique_ptr<HostLine> open_pty_line(const std::string& link, int com_number,
                                        std::string& error);

}  // namespace host
