// A loopback TCP port the system chose, held for a test whose server goes away and comes back on
// it. Bound without SO_REUSEADDR the port is the holder's alone: no other test can take it while
// the server is away, and no connection gets it as its own port, so a try to reach it while
// nothing listens is refused and never connects a socket to itself. SO_REUSEADDR, set after,
// lets a server that sets it too listen there beside the holder.
#pragma once

#include <cstdint>

namespace sim {

class HeldPort {
 public:
  HeldPort();
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  uint16_t port() const { return port_; }  // 0 when no port could be bound

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A socket listening on 127.0.0.1:`port` with SO_REUSEADDR, for a held port's server; -1 when
// it cannot.
int listen_on_loopback(uint16_t port);

}  // namespace sim
