// Who on this machine holds a connection to a server: what a refused connection names, as a
// lock's holder names the process that has a serial device.
#pragma once

#include <sys/socket.h>

namespace host {

// A process with an established TCP connection to `server` (a client of it), from /proc/net and
// the processes' descriptors; 0 when none is seen, or their descriptors may not be read.
long tcp_client_holder(const sockaddr* server, socklen_t size);

}  // namespace host
