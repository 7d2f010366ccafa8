// Which modem the gateway sends a page to when its modems are TCP servers: one that another
// client of this machine is connected to counts as held, as a serial device another program has
// locked does, and the page goes to a free one; with every one held it takes its turn at the first.
#include "host/serve/modem_pool.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// A server on a port of the loopback address the system chose, and a client of it on demand.
struct Server {
  int listener = -1;
  int client = -1;
  sockaddr_in address{};

  Server() {
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no loopback server: " << std::strerror(errno);
    }
  }
  ~Server() {
    if (client >= 0) ::close(client);
    ::close(listener);
  }
  std::string setting() const { return "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port)); }
  void connect_client() {
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
  }
  void drop_client() {
    ::close(client);
    client = -1;
  }
};

TEST(ModemPool, ATcpModemAnotherClientHoldsIsPassedOverForAFreeOne) {
  Server first;
  Server second;
  host::Settings settings;
  settings.com = {first.setting(), second.setting(), "none", "none"};
  host::ModemPool pool(settings);
  ASSERT_EQ(pool.slots().size(), 2u);

  struct Case {
    const char* what;
    bool first_held;
    bool second_held;
    int com;           // the port of the modem picked
    bool looks_again;  // the gateway looks again later for a free one
  } cases[] = {
      {"both free: the first", false, false, 0, false},
      {"the first held: the second", true, false, 1, true},
      {"the second held: the first", false, true, 0, false},
      {"both held: the page waits its turn at the first", true, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.first_held) first.connect_client();
    if (c.second_held) second.connect_client();
    const host::ModemSlot* picked = pool.pick();
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->com, c.com);
    EXPECT_EQ(pool.waits_for_others(), c.looks_again);
    if (c.first_held) first.drop_client();
    if (c.second_held) second.drop_client();
  }
}

}  // namespace
