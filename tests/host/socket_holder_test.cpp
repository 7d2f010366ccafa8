// Who holds a connection to a server, as a refused connection names it: over IPv4 and IPv6, the
// client's process while it is connected, no one once it has gone or for a server without one.
#include "host/common/socket_holder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

struct Family {
  int family;
  const char* loopback;
};

TEST(SocketHolder, TheClientOfAServerIsFoundWhileItIsConnected) {
  for (const Family& f : {Family{AF_INET, "127.0.0.1"}, Family{AF_INET6, "::1"}}) {
    SCOPED_TRACE(f.loopback);
    sockaddr_storage server{};
    socklen_t size = 0;
    if (f.family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&server);
      v4->sin_family = AF_INET;
      ::inet_pton(AF_INET, f.loopback, &v4->sin_addr);
      size = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&server);
      v6->sin6_family = AF_INET6;
      ::inet_pton(AF_INET6, f.loopback, &v6->sin6_addr);
      size = sizeof *v6;
    }
    const int listener = ::socket(f.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&server), size) != 0) {
      ::close(listener);
      GTEST_SKIP() << f.loopback << " cannot be bound here";
    }
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&server), &size), 0);
    const auto* address = reinterpret_cast<const sockaddr*>(&server);
    EXPECT_EQ(host::tcp_client_holder(address, size), 0) << "no client yet";

    const int client = ::socket(f.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, address, size), 0) << std::strerror(errno);
    EXPECT_EQ(host::tcp_client_holder(address, size), ::getpid());
    // Another port of the same host is another server.
    sockaddr_storage other = server;
    auto* port = f.family == AF_INET ? &reinterpret_cast<sockaddr_in*>(&other)->sin_port
                                     : &reinterpret_cast<sockaddr_in6*>(&other)->sin6_port;
    *port = htons(static_cast<uint16_t>(ntohs(*port) + 1));
    EXPECT_EQ(host::tcp_client_holder(reinterpret_cast<const sockaddr*>(&other), size), 0);

    ::close(client);
    EXPECT_EQ(host::tcp_client_holder(address, size), 0) << "gone with its connection";
    ::close(listener);
  }
}

}  // namespace
