// A COM port on a TCP connection (tcp:HOST:PORT): the raw byte stream of a network serial server
// or a modem emulator. DSR and CTS are on while the connection lasts.
#pragma once

#include <memory>
#include <string>

#include "host/lines/host_line.h"

namespace host {

inline constexpr int TCP_CONNECT_TIMEOUT_MS = 5000;

// `address` is HOST:PORT, HOST a name, an IPv4 address or a bracketed IPv6 address.
std::unique_ptr<HostLine> open_tcp_line(const std::string& address, int com_number,
                                        std::string& error);

}  // namespace host
