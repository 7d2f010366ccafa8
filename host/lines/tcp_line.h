// A COM port on a TCP connection (tcp:HOST:PORT): the raw byte stream of a network serial server
// or a modem emulator. Such a server takes one client at a time, so the connection is held only
// while it is used, as a serial device is: made when the program sends, and closed between calls
// when allowed. A server that refuses the connection, or takes it and closes it at once (as one
// does while another client has its port), is tried again, in turn with the other pagedials that
// wait for it. DSR and CTS are on while the connection lasts.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/lines/host_line.h"

namespace host {

inline constexpr int TCP_CONNECT_TIMEOUT_MS = 5000;
// A connection made is the line's only once the server has had this long to close it again, and
// three times as long as the connecting took (a server far away closes late), at most the limit.
inline constexpr uint64_t TCP_SETTLE_US = 500000;
inline constexpr uint64_t TCP_SETTLE_LIMIT_US = 2000000;

// `address` is HOST:PORT, HOST a name, an IPv4 address or a bracketed IPv6 address. The name is
// looked up now; the connection is made when the program first sends.
std::unique_ptr<HostLine> open_tcp_line(const std::string& address, int com_number,
                                        const LineOptions& options, std::string& error);

// The server a tcp: line connects to, as seen from this machine, its name looked up once.
class TcpServer {
 public:
  explicit TcpServer(const std::string& address);  // HOST:PORT; no address when it names none
  // A process on this machine connected to the server, 0 when none is seen. A client on another
  // machine is never seen.
  long local_client() const;

 private:
  struct Address {
    sockaddr_storage address;
    socklen_t size;
  };
  std::vector<Address> addresses_;
};

}  // namespace host
