/*
 * Opens an outgoing TCP connection and hands it back as a line for a COM port. The address is
 * split into host and port and looked up, then each result is tried in turn until one connects.
 * The tries share one deadline, and a failure leaves a message in the caller's error string and
 * returns null.
 */
#include "host/tcp_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "host/device_setting.h"
#include "host/errno_text.h"
#include "host/fd_line.h"
#include "host/monotonic_clock.h"

namespace host {

namespace {

class TcpLine : public FdLine {
 public:
  TcpLine(std::string name, int fd) : FdLine(std::move(name), fd) {}

 protected:
  std::string end_of_input() const override { return "the peer closed the connection"; }
  // MSG_NOSIGNAL: a peer that has gone is an error to report, not a SIGPIPE.
  ssize_t write_bytes(const uint8_t* data, size_t size) override {
    return ::send(fd(), data, size, MSG_NOSIGNAL);
  }
};

// Connects without blocking past the deadline; the socket, or -1 with errno set.
int connect_within(const addrinfo& address, uint64_t deadline_us) {
  // Non-blocking from the start, so that connect returns at once and the wait is left to poll,
  // which can be bounded. The socket stays non-blocking when returned.
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) return -1;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      // close may change errno, so the reason is kept across it for the caller.
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    const uint64_t now = monotonic_us();
    // With 1,500,000 us left this waits 1500 ms; past the deadline it is 0, and poll only looks
    // once.
    const int wait_ms = now < deadline_us ? static_cast<int>((deadline_us - now) / 1000) : 0;
    // Stands unless poll reports the socket ready; SO_ERROR then replaces it with 0 for a
    // connection made, or the reason it failed.
    int error = ETIMEDOUT;
    if (::poll(&p, 1, wait_ms) == 1) {
      socklen_t size = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    }
    if (error != 0) {
      ::close(fd);
      errno = error;
      return -1;
    }
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a character is a message
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  return fd;
}

}  // namespace

std::unique_ptr<HostLine> open_tcp_line(const std::string& address, int com_number,
                                        std::string& error) {
  std::string host;
  std::string port;
  if (!split_host_port(address, host, port)) {
    error = "tcp:" + address + " needs a host and a port (tcp:HOST:PORT)";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (lookup != 0) {
    error = "cannot find " + address + ": " + ::gai_strerror(lookup);
    return nullptr;
  }
  // Taken after the lookup, whose time therefore does not count.
  const uint64_t deadline = monotonic_us() + TCP_CONNECT_TIMEOUT_MS * 1000ull;
  int fd = -1;
  int last_error = 0;
  for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = connect_within(*a, deadline);
    // A later address overwrites this, so the message gives the last failure.
    if (fd < 0) last_error = errno;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    error = last_error == ETIMEDOUT
                ? "no answer from " + address + " within " +
                      std::to_string(TCP_CONNECT_TIMEOUT_MS / 1000) + " s"
                : "cannot connect to " + address + ": " + errno_text(last_error);
    return nullptr;
  }
  return std::make_unique<TcpLine>("COM" + std::to_string(com_number) + " tcp:" + address, fd);
}

}  // namespace host
