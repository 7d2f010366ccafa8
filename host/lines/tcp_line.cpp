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
#include "host/common/lock_holder.h"
#include "host/common/monotonic_clock.h"
#include "host/common/signals.h"
#include "host/common/socket_holder.h"
#include "host/common/turn_queue.h"
#include "host/lines/device_setting.h"
#include "host/lines/fd_line.h"

namespace host {

namespace {

// How often a waiter tries again: the first in the queue often, as a holder that is no pagedial of
// ours lets go without an event; the others look at the queue now and then.
constexpr uint64_t RETRY_FIRST_US = 500000;
constexpr uint64_t RETRY_BEHIND_US = 1000000;
// How much of what a server says as it closes a connection a message repeats.
constexpr size_t WORDS_SHOWN = 60;

// One address the peer's name gave at start: trying again never looks the name up again, which
// could block.
struct PeerAddress {
  int family;
  int type;
  int protocol;
  sockaddr_storage address;
  socklen_t size;
};

// The address as numbers, HOST:PORT with an IPv6 host in brackets.
std::string numeric(const PeerAddress& peer) {
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&peer.address), peer.size, host, sizeof host,
                    port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  return peer.family == AF_INET6 ? "[" + std::string(host) + "]:" + port
                                 : std::string(host) + ":" + port;
}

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

// What a server said as it closed: its plain characters, each run of others one blank.
std::string words_of(const std::string& bytes) {
  std::string words;
  for (const char c : bytes) {
    if (c > 0x20 && c < 0x7F) {
      words += c;
    } else if (!words.empty() && words.back() != ' ') {
      words += ' ';
    }
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  if (words.size() > WORDS_SHOWN) words = words.substr(0, WORDS_SHOWN) + "...";
  return words;
}

std::string seconds_text(uint64_t wait_us) {
  return std::to_string((wait_us + 999999) / 1000000) + " s";
}

// One try to get the peer, without blocking: a connection to one of its addresses, then a moment
// in which a server that already has a client closes it again.
class TcpTry {
 public:
  enum class Stage : uint8_t { IDLE, CONNECTING, SETTLING, CONNECTED, FAILED };

  TcpTry() = default;
  TcpTry(const TcpTry&) = delete;
  TcpTry& operator=(const TcpTry&) = delete;
  ~TcpTry() { abandon(); }

  void start(const std::vector<PeerAddress>& peers, const std::string& address) {
    abandon();
    peers_ = &peers;
    address_ = address;
    next_ = 0;
    why_.clear();
    words_.clear();
    closed_at_once_ = false;
    deadline_us_ = monotonic_us() + TCP_CONNECT_TIMEOUT_MS * 1000ull;
    connect_next();
  }
  // Moves the try on as far as its socket allows now.
  void step() {
    if (stage_ == Stage::CONNECTING) finish_connect();
    if (stage_ == Stage::SETTLING) settle();
  }
  Stage stage() const { return stage_; }
  bool pending() const { return stage_ == Stage::CONNECTING || stage_ == Stage::SETTLING; }
  int fd() const { return pending() ? fd_ : -1; }
  bool wants_output() const { return stage_ == Stage::CONNECTING; }
  uint64_t next_timer_us() const {
    return stage_ == Stage::CONNECTING ? deadline_us_
           : stage_ == Stage::SETTLING ? settled_us_
                                       : pc::NEVER;
  }
  // After FAILED: why, and whether the server took the connection and closed it (the words it
  // said then, if any).
  const std::string& why() const { return why_; }
  bool closed_at_once() const { return closed_at_once_; }
  const std::string& words() const { return words_; }
  // After a failure to connect: why, without the address, for a line over the screen.
  const std::string& short_why() const { return short_why_; }
  // After CONNECTED: the connection. What came on it while it settled came before this program
  // sent anything (a banner, the last client's modem's replies): no reply of ours, so it is
  // dropped.
  int take() {
    stage_ = Stage::IDLE;
    early_.clear();
    return std::exchange(fd_, -1);
  }
  void abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    early_.clear();
    stage_ = Stage::IDLE;
  }

 private:
  void connect_next() {
    while (next_ < peers_->size() && monotonic_us() < deadline_us_) {
      const PeerAddress& peer = (*peers_)[next_++];
      const int fd = stream_socket(peer);
      if (fd < 0) {
        fail_with(errno);
        continue;
      }
      const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer.address), peer.size);
      const int error = result == 0 ? 0 : errno;
      if (result == 0 && !connected_to_itself(fd)) {
        fd_ = fd;
        started_us_ = monotonic_us();
        begin_settling();
        return;
      }
      if (error == EINPROGRESS) {
        fd_ = fd;
        started_us_ = monotonic_us();
        stage_ = Stage::CONNECTING;
        return;
      }
      ::close(fd);
      fail_with(error != 0 ? error : ECONNREFUSED);
    }
    if (why_.empty()) fail_with(ETIMEDOUT);
    stage_ = Stage::FAILED;
  }
  void finish_connect() {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1) {
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      if (error == 0 && connected_to_itself(fd_)) error = ECONNREFUSED;
      if (error == 0) return begin_settling();
      abandon();
      fail_with(error);
      return connect_next();
    }
    if (monotonic_us() < deadline_us_) return;
    abandon();
    fail_with(ETIMEDOUT);
    stage_ = Stage::FAILED;
  }
  void begin_settling() {
    stage_ = Stage::SETTLING;
    const uint64_t now = monotonic_us();
    settled_us_ = now + std::clamp((now - started_us_) * 3, TCP_SETTLE_US, TCP_SETTLE_LIMIT_US);
  }
  void settle() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) {
        early_.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      // Closed (or reset) before it was ours: the server has no room for this client.
      words_ = words_of(early_);
      abandon();
      closed_at_once_ = true;
      why_ = address_ + " closed the connection at once" +
             (words_.empty() ? "" : ", saying \"" + words_ + "\"");
      stage_ = Stage::FAILED;
      return;
    }
    if (monotonic_us() >= settled_us_) stage_ = Stage::CONNECTED;
  }
  void fail_with(int error) {
    const std::string seconds = std::to_string(TCP_CONNECT_TIMEOUT_MS / 1000) + " s";
    why_ = error == ETIMEDOUT ? "no answer from " + address_ + " within " + seconds
                              : "cannot connect to " + address_ + ": " + errno_text(error);
    short_why_ = error == ETIMEDOUT ? "no answer within " + seconds : errno_text(error);
  }

  const std::vector<PeerAddress>* peers_ = nullptr;
  std::string address_;
  size_t next_ = 0;
  Stage stage_ = Stage::IDLE;
  int fd_ = -1;
  uint64_t deadline_us_ = 0;
  uint64_t started_us_ = 0;
  uint64_t settled_us_ = 0;
  std::string early_;
  std::string why_;
  std::string short_why_;
  std::string words_;
  bool closed_at_once_ = false;
};

class TcpLine : public FdLine {
 public:
  TcpLine(std::string name, std::string address, std::vector<PeerAddress> peers,
          const LineOptions& options)
      : FdLine(std::move(name), -1),
        address_(std::move(address)),
        peers_(std::move(peers)),
        options_(options) {}
  ~TcpLine() override { TcpLine::close(); }

  bool ready_to_send() override {
    if (drop_held_) return true;  // the start-up's character, given up: it goes, dropped
    if (state_ == State::RELEASED) begin_taking();
    return state_ != State::TAKING && state_ != State::WAITING;
  }
  void transmit(uint8_t byte) override {
    last_sent_us_ = monotonic_us();
    if (std::exchange(drop_held_, false)) {
      // Not counted among what a call lost: the report after the run tells it on its own.
      start_dropped_ = true;
      return;
    }
    FdLine::transmit(byte);
  }
  std::string report() const override {
    const std::string text = FdLine::report();
    if (!start_dropped_) return text;
    return name() + ": the start-up carriage return was not sent: " + start_dropped_why_ + "\n" +
           text;
  }
  // Between uses the peer is taken as ready, as it was last seen: nothing changes for the
  // program; a peer that went away during a use is not there.
  uint8_t modem_status() override {
    return state_ == State::GONE ? 0 : pc::LINE_CTS | pc::LINE_DSR;
  }
  int wait_fd() const override {
    switch (state_) {
      case State::TAKING:
        return try_.fd();
      case State::WAITING:
        return turn_.events_fd();
      case State::HELD:
        return FdLine::wait_fd();
      default:
        return -1;
    }
  }
  bool wants_output() const override {
    return state_ == State::TAKING ? try_.wants_output()
                                   : state_ == State::HELD && FdLine::wants_output();
  }
  void service(uint64_t now_us) override {
    switch (state_) {
      case State::TAKING:
        return step_try(now_us);
      case State::WAITING:
        if (turn_.drain_events() || now_us >= next_try_us_) try_in_turn(now_us);
        return;
      case State::REFUSED:
        // In the editor the next call tries again; a page has ended with the refusal.
        if (may_let_go_ && options_.wait_in_background) state_ = State::RELEASED;
        return;
      case State::GONE:
        if (may_let_go_) state_ = State::RELEASED;
        return;
      case State::RELEASED:
        return;
      case State::HELD:
        break;
    }
    FdLine::service(now_us);
    if (state_ == State::HELD && may_let_go_ && !FdLine::wants_output() &&
        now_us >= last_sent_us_ + LET_GO_AFTER_US) {
      let_go();
    }
  }
  uint64_t next_timer_us() const override {
    switch (state_) {
      case State::TAKING:
        return try_.next_timer_us();
      case State::WAITING:
        return next_try_us_;
      case State::HELD:
        return may_let_go_ ? last_sent_us_ + LET_GO_AFTER_US : pc::NEVER;
      default:
        return pc::NEVER;
    }
  }
  void hang_up() override {
    held_down_ = true;
    if (state_ == State::TAKING || state_ == State::WAITING) {
      refuse("stopped while waiting for " + address_, LineRefusal::STOPPED);
    }
  }
  void close() override {
    if (closed()) return;
    try_.abandon();
    FdLine::close();
    turn_.leave();
  }
  void may_let_go(bool allowed) override { may_let_go_ = allowed; }
  bool refused(std::string& message, LineRefusal& why) const override {
    if (state_ != State::REFUSED) return false;
    message = port() + ": " + refusal_;
    why = refusal_why_;
    return true;
  }

 protected:
  std::string end_of_input() const override { return "the peer closed the connection"; }
  std::string absent_text() const override {
    return state_ == State::REFUSED ? refusal_ : "no peer is connected";
  }
  // MSG_NOSIGNAL: a peer that has gone is an error to report, not a SIGPIPE.
  ssize_t write_bytes(const uint8_t* data, size_t size) override {
    return ::send(fd(), data, size, MSG_NOSIGNAL);
  }
  // Gone during a use: what is sent until the use ends is dropped, and the next use connects
  // afresh (a call cut off is not taken up halfway on a new connection).
  void peer_gone(const std::string& why) override {
    FdLine::peer_gone(why);
    state_ = State::GONE;
    turn_.leave();
  }

 private:
  enum class State : uint8_t {
    RELEASED,  // no connection, and none wanted until the program sends
    TAKING,    // a try under way, this pagedial's turn having come
    WAITING,   // between tries, while the server refuses or has another client
    HELD,      // connected
    GONE,      // the peer went away during a use
    REFUSED,   // it could not be had: what is sent is dropped
  };

  std::string port() const { return name().substr(0, name().find(' ')); }

  // The peer is wanted now: taken, waited for, or refused. A page blocks until then; the editor
  // waits in the background, the UART keeping its character.
  void begin_taking() {
    if (held_down_) return refuse("the program is being stopped", LineRefusal::STOPPED);
    const uint64_t now = monotonic_us();
    // The editor's first character is its start-up carriage return, which no page waits for.
    starting_ = options_.wait_in_background && !begun_;
    begun_ = true;
    wait_ends_us_ = now + options_.wait_us;
    told_ = false;
    if (!options_.lock_folder.empty() && options_.wait_us > 0) {
      turn_.join(options_.lock_folder, "tcp:" + numeric(peers_.front()));
    }
    try_in_turn(now);
    if (!options_.wait_in_background) wait_blocking();
  }

  void try_in_turn(uint64_t now_us) {
    int ahead = 0;
    if (!turn_.first(ahead)) {
      const std::string pages = ahead == 1 ? "1 page" : std::to_string(ahead) + " pages";
      holder_pid_ = local_holder();
      holder_ =
          (holder_pid_ ? address_ + " is in use by another client" + holder_text(holder_pid_) + "; "
                       : address_ + ": ") +
          pages + " came before this one";
      short_why_.clear();
      unreachable_ = false;
      return failed(now_us, false);
    }
    turn_.drain_events();  // the events of this try's own doing are no news
    try_.start(peers_, address_);
    state_ = State::TAKING;
    step_try(now_us);
  }

  void step_try(uint64_t now_us) {
    try_.step();
    if (try_.stage() == TcpTry::Stage::CONNECTED) return take();
    if (try_.stage() != TcpTry::Stage::FAILED) return;
    holder_ = try_.why();
    unreachable_ = !try_.closed_at_once();
    holder_pid_ = try_.closed_at_once() ? local_holder() : 0;
    if (holder_pid_) holder_ += "; it is in use by another client" + holder_text(holder_pid_);
    short_why_ = !try_.closed_at_once() ? try_.short_why()
                 : try_.words().empty() ? "the server closed the connection at once"
                                        : "the server said \"" + try_.words() + "\"";
    failed(now_us, true);
  }

  // A try that did not get the peer; the next comes after a pause, until the wait ends.
  void failed(uint64_t now_us, bool first) {
    const std::string seconds = seconds_text(options_.wait_us);
    if (options_.wait_us == 0 || now_us >= wait_ends_us_) {
      const std::string waited = options_.wait_us == 0 ? ""
                                 : unreachable_        ? "; tried for " + seconds
                                                       : "; waited " + seconds + " for its turn";
      if (!starting_) return refuse(holder_ + waited, LineRefusal::BUSY);
      // Only the start-up's character is dropped: a page called meanwhile, whose characters wait
      // behind it, is waited for in its own turn and for as long as any page.
      start_dropped_why_ = holder_ + waited;
      turn_.leave();
      state_ = State::RELEASED;
      drop_held_ = true;
      return;
    }
    state_ = State::WAITING;
    next_try_us_ = std::min(wait_ends_us_, now_us + (first ? RETRY_FIRST_US : RETRY_BEHIND_US));
    if (told_ || !options_.waiting) return;
    told_ = true;
    if (!options_.wait_in_background) {
      options_.waiting(port() + ": " + holder_ +
                       (unreachable_ ? "; trying again for up to " + seconds
                                     : "; waiting up to " + seconds + " for its turn"));
      return;
    }
    // One line over the screen's bottom row: the holder first, the address last.
    const std::string setting = " (tcp:" + address_ + ")";
    const std::string waiter = starting_ ? "the start-up carriage return" : "the page";
    if (holder_pid_) {
      options_.waiting(port() + " is in use" + holder_text(holder_pid_) + ": " + waiter +
                       " waits up to " + seconds + " for it" + setting);
    } else if (short_why_.empty()) {
      options_.waiting(port() + ": other pages came first: " + waiter + " waits up to " + seconds +
                       " for its turn" + setting);
    } else {
      options_.waiting(port() + ": " + short_why_ + ": " + waiter + " waits up to " + seconds +
                       " for it" + setting);
    }
  }

  // A page's wait: nothing else runs meanwhile, but a signal ends it.
  void wait_blocking() {
    while (state_ == State::TAKING || state_ == State::WAITING) {
      const uint64_t now = monotonic_us();
      const uint64_t wake = next_timer_us();
      const int timeout =
          wake == pc::NEVER ? -1 : static_cast<int>(wake > now ? (wake - now + 999) / 1000 : 0);
      pollfd fds[] = {
          {wait_fd(), static_cast<short>(POLLIN | (wants_output() ? POLLOUT : 0)), 0},
          {signal_wake_fd(), POLLIN, 0},
      };
      if (::poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) {
        const PendingSignals pending = take_pending_signals();
        if (pending.hang_up || pending.interrupt) {
          return refuse("stopped while waiting for " + address_, LineRefusal::STOPPED);
        }
      }
      service(monotonic_us());
    }
  }

  // A process on this machine connected to the server (the holder a refusal can name).
  long local_holder() const {
    for (const PeerAddress& peer : peers_) {
      const long pid =
          tcp_client_holder(reinterpret_cast<const sockaddr*>(&peer.address), peer.size);
      if (pid) return pid;
    }
    return 0;
  }

  void take() {
    take_over(try_.take());
    state_ = State::HELD;
    last_sent_us_ = monotonic_us();
    refusal_.clear();
    refusal_why_ = LineRefusal::NONE;
    if (told_ && options_.wait_in_background && options_.waiting) {
      options_.waiting(port() + " is free now" + (starting_ ? "" : ": the page goes out"));
    }
  }

  void refuse(std::string message, LineRefusal why) {
    try_.abandon();
    state_ = State::REFUSED;
    refusal_ = std::move(message);
    refusal_why_ = why;
    turn_.leave();
  }

  void let_go() {
    let_go_descriptor();
    turn_.leave();
    state_ = State::RELEASED;
  }

  std::string address_;  // as given
  std::vector<PeerAddress> peers_;
  LineOptions options_;
  TcpTry try_;
  TurnQueue turn_;  // given back with the connection, so the next waiter takes it then
  State state_ = State::RELEASED;
  bool may_let_go_ = false;
  bool held_down_ = false;  // the program is being stopped: no new connection
  bool told_ = false;       // the program was told of this wait
  bool begun_ = false;      // the peer has been wanted before (in the background)
  bool starting_ = false;   // this background wait is for the first character, the start's
  bool drop_held_ = false;  // the start's character, given up, is dropped as it goes
  bool start_dropped_ = false;
  std::string start_dropped_why_;
  uint64_t last_sent_us_ = 0;
  uint64_t wait_ends_us_ = 0;
  uint64_t next_try_us_ = 0;
  std::string holder_;     // what the last try found, for messages
  std::string short_why_;  // the same for the editor's notice; empty: pages came first
  long holder_pid_ = 0;
  bool unreachable_ = false;  // refused or unanswered: the server may be down rather than busy
  std::string refusal_;
  LineRefusal refusal_why_ = LineRefusal::NONE;
};

}  // namespace

// The addresses HOST:PORT names, looked up now; false with a message when it names none.
static bool look_up(const std::string& address, std::vector<PeerAddress>& peers,
                    std::string& error) {
  std::string host;
  std::string port;
  if (!split_host_port(address, host, port)) {
    error = "tcp:" + address + " needs a host and a port (tcp:HOST:PORT)";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (lookup != 0) {
    error = "cannot find " + address + ": " + ::gai_strerror(lookup);
    return false;
  }
  for (const addrinfo* a = found; a; a = a->ai_next) {
    PeerAddress peer{a->ai_family, a->ai_socktype, a->ai_protocol, {}, a->ai_addrlen};
    std::memcpy(&peer.address, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof peer.address));
    peers.push_back(peer);
  }
  ::freeaddrinfo(found);
  if (peers.empty()) {
    error = "cannot find " + address + ": it has no address";
    return false;
  }
  return true;
}

TcpServer::TcpServer(const std::string& address) {
  std::vector<PeerAddress> peers;
  std::string error;
  if (!look_up(address, peers, error)) return;
  for (const PeerAddress& peer : peers) addresses_.push_back({peer.address, peer.size});
}

long TcpServer::local_client() const {
  for (const Address& a : addresses_) {
    const long pid = tcp_client_holder(reinterpret_cast<const sockaddr*>(&a.address), a.size);
    if (pid) return pid;
  }
  return 0;
}

std::unique_ptr<HostLine> open_tcp_line(const std::string& address, int com_number,
                                        const LineOptions& options, std::string& error) {
  std::vector<PeerAddress> peers;
  if (!look_up(address, peers, error)) return nullptr;
  return std::make_unique<TcpLine>("COM" + std::to_string(com_number) + " tcp:" + address, address,
                                   std::move(peers), options);
}

}  // namespace host
