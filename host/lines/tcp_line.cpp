#include "host/lines/tcp_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "host/common/errno_text.h"
#include "host/common/monotonic_clock.h"
#include "host/lines/device_setting.h"
#include "host/lines/fd_line.h"

namespace host {

namespace {

// One address the peer's name gave at start: reconnecting never looks the name up again, which
// could block.
struct PeerAddress {
  int family;
  int type;
  int protocol;
  sockaddr_storage address;
  socklen_t size;
};

// A non-blocking socket for `peer`, set up for a character stream; -1 with errno set.
int stream_socket(const PeerAddress& peer) {
  const int fd = ::socket(peer.family, peer.type | SOCK_NONBLOCK | SOCK_CLOEXEC, peer.protocol);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a character is a message
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  return fd;
}

// A try to reach a port of the ephemeral range on this machine while nothing listens there can
// connect the socket to itself; that is no peer.
bool connected_to_itself(int fd) {
  sockaddr_storage local{};
  sockaddr_storage remote{};
  socklen_t local_size = sizeof local;
  socklen_t remote_size = sizeof remote;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) == 0 &&
         ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_size) == 0 &&
         local_size == remote_size && std::memcmp(&local, &remote, local_size) == 0;
}

class TcpLine : public FdLine {
 public:
  TcpLine(std::string name, int fd, std::vector<PeerAddress> peers)
      : FdLine(std::move(name), fd), peers_(std::move(peers)) {}
  ~TcpLine() override { abandon_connect(); }

  int wait_fd() const override { return connecting_ >= 0 ? connecting_ : FdLine::wait_fd(); }
  bool wants_output() const override { return connecting_ >= 0 || FdLine::wants_output(); }
  void service(uint64_t now_us) override {
    if (connecting_ >= 0) finish_connect(now_us);
    FdLine::service(now_us);
  }
  void close() override {
    abandon_connect();
    FdLine::close();
  }

  // How long one try to reconnect may take before it is given up.
  static constexpr uint64_t RECONNECT_TIMEOUT_US = 1000000;

 protected:
  std::string end_of_input() const override { return "the peer closed the connection"; }
  std::string absent_text() const override { return "no peer is connected"; }
  bool reconnects() const override { return !peers_.empty(); }
  // MSG_NOSIGNAL: a peer that has gone is an error to report, not a SIGPIPE.
  ssize_t write_bytes(const uint8_t* data, size_t size) override {
    return ::send(fd(), data, size, MSG_NOSIGNAL);
  }
  void try_again(uint64_t now_us) override {
    if (connecting_ >= 0) {
      finish_connect(now_us);  // given up at its deadline
      return;
    }
    const PeerAddress& peer = peers_[next_peer_++ % peers_.size()];
    const int fd = stream_socket(peer);
    if (fd < 0) {
      retry_later(now_us);
      return;
    }
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer.address), peer.size);
    if (result == 0 && !connected_to_itself(fd)) {
      attach(fd);
    } else if (result != 0 && errno == EINPROGRESS) {
      connecting_ = fd;
      connect_deadline_us_ = now_us + RECONNECT_TIMEOUT_US;
      retry_at(connect_deadline_us_);
    } else {
      ::close(fd);
      retry_later(now_us);
    }
  }

 private:
  // A try under way: done when the socket can be written, then its error says how it went.
  void finish_connect(uint64_t now_us) {
    pollfd p{connecting_, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1) {
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(connecting_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 &&
          !connected_to_itself(connecting_)) {
        const int fd = connecting_;
        connecting_ = -1;
        attach(fd);
        return;
      }
    } else if (now_us < connect_deadline_us_) {
      return;
    }
    abandon_connect();
    retry_later(now_us);
  }
  void abandon_connect() {
    if (connecting_ >= 0) ::close(connecting_);
    connecting_ = -1;
  }

  std::vector<PeerAddress> peers_;
  size_t next_peer_ = 0;
  int connecting_ = -1;  // a reconnect under way
  uint64_t connect_deadline_us_ = 0;
};

// Connects without blocking past the deadline; the socket, or -1 with errno set.
int connect_within(const PeerAddress& peer, uint64_t deadline_us) {
  const int fd = stream_socket(peer);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer.address), peer.size) != 0) {
    if (errno != EINPROGRESS) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    const uint64_t now = monotonic_us();
    const int wait_ms = now < deadline_us ? static_cast<int>((deadline_us - now) / 1000) : 0;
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
  std::vector<PeerAddress> peers;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    PeerAddress peer{a->ai_family, a->ai_socktype, a->ai_protocol, {}, a->ai_addrlen};
    std::memcpy(&peer.address, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof peer.address));
    peers.push_back(peer);
  }
  ::freeaddrinfo(found);
  const uint64_t deadline = monotonic_us() + TCP_CONNECT_TIMEOUT_MS * 1000ull;
  int fd = -1;
  int last_error = 0;
  for (const PeerAddress& peer : peers) {
    fd = connect_within(peer, deadline);
    if (fd >= 0) break;
    last_error = errno;
  }
  if (fd < 0) {
    error = last_error == ETIMEDOUT
                ? "no answer from " + address + " within " +
                      std::to_string(TCP_CONNECT_TIMEOUT_MS / 1000) + " s"
                : "cannot connect to " + address + ": " + errno_text(last_error);
    return nullptr;
  }
  return std::make_unique<TcpLine>("COM" + std::to_string(com_number) + " tcp:" + address, fd,
                                   std::move(peers));
}

}  // namespace host
