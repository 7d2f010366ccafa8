// A COM port on a TCP connection, against a loopback listener that plays a network serial server:
// one client at a time, a second one told "Port already in use" and closed, as ser2net does.
#include "host/lines/tcp_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "host/common/monotonic_clock.h"
#include "host/lines/device_setting.h"
#include "host/lines/fd_line.h"
#include "tests/host/line_waits.h"
#include "tests/sim/held_port.h"

namespace {

using line_test::read_some;
using line_test::service_until;

constexpr char IN_USE[] = "Port already in use\r\n";

// Services `line` as if `ahead_us` more had passed (a wait's end, without waiting it out),
// whenever its descriptor is ready, until `done` holds or the deadline passes.
bool service_late_until(host::HostLine& line, uint64_t ahead_us,
                        const std::function<bool()>& done) {
  const uint64_t deadline = host::monotonic_us() + line_test::DEADLINE_MS * 1000ull;
  while (true) {
    line.service(host::monotonic_us() + ahead_us);
    if (done()) return true;
    if (host::monotonic_us() >= deadline) return false;
    pollfd p{line.wait_fd(), static_cast<short>(POLLIN | (line.wants_output() ? POLLOUT : 0)), 0};
    ::poll(&p, line.wait_fd() >= 0 ? 1 : 0, 10);
  }
}

// Whether the other end closes `fd` (a read finds its end) before the deadline.
bool closed_by_other_end(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte = 0;
  return ::poll(&p, 1, line_test::DEADLINE_MS) == 1 && ::read(fd, &byte, 1) == 0;
}

class TcpLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(held.port(), 0);
    listener = sim::listen_on_loopback(held.port());
    ASSERT_GE(listener, 0);
    address = "127.0.0.1:" + std::to_string(held.port());
    setting = "tcp:" + address;
    char folder[] = "/tmp/pagedial-turns.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    lock_folder = folder;
  }
  void TearDown() override {
    if (peer >= 0) ::close(peer);
    if (listener >= 0) ::close(listener);
    std::filesystem::remove_all(lock_folder);
  }
  // Whether a client is waiting to be accepted.
  bool knocking() const {
    pollfd p{listener, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  // The server's side: a client that comes while `peer` is connected is told the port is in use
  // and closed; one that comes while it is free becomes `peer`. How many came, in `clients`.
  void serve() {
    while (knocking()) {
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      ++clients;
      if (peer >= 0) {
        EXPECT_GT(::write(client, IN_USE, sizeof IN_USE - 1), 0);
        ::close(client);
      } else {
        peer = client;
      }
    }
  }
  // A page's line: the connection is made, blocking, when the program first sends.
  std::unique_ptr<host::HostLine> open(uint64_t wait_us = 0) {
    host::LineOptions options;
    options.wait_us = wait_us;
    options.lock_folder = lock_folder;
    options.waiting = [this](const std::string& text) { notices.push_back(text); };
    return host::open_line(setting, 2, options, error);
  }
  // The editor's line: waited for in the background.
  std::unique_ptr<host::HostLine> open_in_background(uint64_t wait_us = 60'000'000) {
    host::LineOptions options;
    options.wait_us = wait_us;
    options.lock_folder = lock_folder;
    options.wait_in_background = true;
    options.waiting = [this](const std::string& text) { notices.push_back(text); };
    return host::open_line(setting, 2, options, error);
  }
  // The program sends: the line is connected, the server has taken it.
  std::unique_ptr<host::HostLine> connected() {
    auto line = open();
    if (!line || !line->ready_to_send()) return nullptr;
    serve();
    return line;
  }
  bool refused(host::HostLine& line, host::LineRefusal& why) { return line.refused(error, why); }
  // Services the line and the server until the line can send.
  bool taken_in_background(host::HostLine& line) {
    return service_until(line, [&] {
      serve();
      return line.ready_to_send();
    });
  }

  sim::HeldPort held;  // nothing but this test's listener is ever on the port
  int listener = -1;
  int peer = -1;
  int clients = 0;
  std::string address;
  std::string setting;
  std::string lock_folder;
  std::string error;
  std::vector<std::string> notices;
};

TEST_F(TcpLineTest, ConnectsOnlyWhenTheProgramSendsAndCarriesBytesBothWays) {
  auto line = open();
  ASSERT_NE(line, nullptr) << error;
  EXPECT_FALSE(knocking()) << "no connection before the program sends";
  EXPECT_EQ(line->modem_status(), pc::LINE_DSR | pc::LINE_CTS);
  ASSERT_TRUE(line->ready_to_send());
  host::LineRefusal why = host::LineRefusal::NONE;
  EXPECT_FALSE(refused(*line, why)) << error;
  serve();
  ASSERT_GE(peer, 0);
  line_test::expect_bytes_both_ways(*line, peer, "ATDT555,,,123#\r\xFF",
                                    std::string("\r\nOK\r\n\xFF\0", 8));
  line->close();
  EXPECT_EQ(line->report(), "");
  EXPECT_EQ(clients, 1);
  EXPECT_TRUE(notices.empty());
}

TEST_F(TcpLineTest, APeerThatGoesIsReportedAndWhatIsSentIsDropped) {
  auto line = connected();
  ASSERT_NE(line, nullptr) << error;
  line_test::expect_loss_reported(*line, peer, 3,
                                  "COM2 " + setting +
                                      ": the peer closed the connection after 2 characters were "
                                      "sent; 3 sent afterwards were dropped\n");
  EXPECT_EQ(clients, 1) << "a call cut off is not taken up again on a new connection";
}

TEST_F(TcpLineTest, WritingToAPeerThatHasGoneNeverKillsOrBlocks) {
  auto line = connected();
  ASSERT_NE(line, nullptr) << error;
  ::close(peer);
  peer = -1;
  // Without reading, only writes find out: the peer's reset, not a SIGPIPE, ends the line.
  const uint64_t deadline = host::monotonic_us() + line_test::DEADLINE_MS * 1000ull;
  int typed = 0;
  while (line->wait_fd() >= 0 && host::monotonic_us() < deadline) {
    const int fd = line->wait_fd();
    line->transmit('x');
    ++typed;
    pollfd p{fd, 0, 0};  // wakes on the error or hang-up the reset brings
    ::poll(&p, 1, 100);
  }
  EXPECT_LT(line->wait_fd(), 0);
  EXPECT_GE(typed, 2) << "the first write after the peer left still succeeds";
  EXPECT_NE(line->report().find("the peer closed the connection ("), std::string::npos)
      << line->report();
}

TEST_F(TcpLineTest, APeerFasterThanThePortOverrunsIt) {
  auto line = connected();
  ASSERT_NE(line, nullptr) << error;
  const size_t limit = host::FdLine::INPUT_LIMIT;
  const std::string burst(limit + 100, 'x');
  ASSERT_EQ(::write(peer, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
  const std::string lost = "100 received characters were lost";
  EXPECT_TRUE(service_until(*line, [&] { return line->report().find(lost) != std::string::npos; }))
      << line->report();
  EXPECT_EQ(line_test::take_received(*line).size(), limit);
  ASSERT_EQ(::write(peer, "Z", 1), 1);
  uint8_t byte = 0;
  uint8_t errors = 0;
  EXPECT_TRUE(service_until(*line, [&] { return line->receive(byte, errors); }));
  EXPECT_EQ(byte, 'Z');
  EXPECT_EQ(errors, pc::RX_OVERRUN) << "the first character after the loss says so";
}

// A page finds the server's port held by another client, or nothing listening: with no wait it
// fails at once, else it waits and then fails, saying what it found; a connection refused or
// closed at once never counts as the line's.
TEST_F(TcpLineTest, APageThatCannotHaveThePeerFailsSayingWhy) {
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(held.port());
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  serve();  // the other client has the port
  ASSERT_GE(peer, 0);
  const std::string in_use = "COM2: " + address +
                             " closed the connection at once, saying \"Port already in use\"; it "
                             "is in use by another client (process " +
                             std::to_string(::getpid()) + ", host_tests)";
  struct Case {
    uint64_t wait_us;
    std::string error;
  };
  for (const Case& c : {Case{0, in_use}, Case{1'000'000, in_use + "; waited 1 s for its turn"}}) {
    SCOPED_TRACE(c.wait_us);
    notices.clear();
    auto line = open(c.wait_us);
    ASSERT_NE(line, nullptr) << error;
    // The server answers while the line waits for its connection to settle.
    std::atomic<bool> done = false;
    std::thread server_side([&] {
      while (!done) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) == 1) serve();
      }
    });
    EXPECT_TRUE(line->ready_to_send()) << "given up: the UART lets its character go";
    done = true;
    server_side.join();
    host::LineRefusal why = host::LineRefusal::NONE;
    EXPECT_TRUE(refused(*line, why));
    EXPECT_EQ(why, host::LineRefusal::BUSY);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(notices.size(), c.wait_us ? 1u : 0u);
    line->transmit('A');
    EXPECT_EQ(line->dropped_count(), 1u);
  }
  ::close(other);
  ::close(peer);
  peer = -1;
  ::close(listener);
  listener = -1;
  auto line = open();
  ASSERT_TRUE(line->ready_to_send());
  host::LineRefusal why = host::LineRefusal::NONE;
  EXPECT_TRUE(refused(*line, why));
  EXPECT_EQ(why, host::LineRefusal::BUSY) << "nothing listens: worth trying again later";
  EXPECT_EQ(error, "COM2: cannot connect to " + address + ": Connection refused");
}

// A page waits while nothing listens, and goes out once the server is back.
TEST_F(TcpLineTest, APageWaitsForAServerThatComesBack) {
  ::close(listener);
  listener = -1;
  host::LineOptions options;
  std::vector<std::string> told;
  // The server comes back when the page says it waits.
  options.wait_us = 30'000'000;
  options.lock_folder = lock_folder;
  options.waiting = [&](const std::string& text) {
    told.push_back(text);
    listener = sim::listen_on_loopback(held.port());
  };
  auto line = host::open_line(setting, 2, options, error);
  ASSERT_NE(line, nullptr) << error;
  ASSERT_TRUE(line->ready_to_send());
  host::LineRefusal why = host::LineRefusal::NONE;
  EXPECT_FALSE(refused(*line, why)) << error;
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "COM2: cannot connect to " + address +
                         ": Connection refused; trying again for up to 30 s");
  ASSERT_GE(listener, 0);
  serve();
  ASSERT_GE(peer, 0);
  line->transmit('A');
  EXPECT_EQ(read_some(peer, 1), "A");
}

// The editor's way: connected when the program sends, let go once allowed and the reply time
// after the last character has passed, connected again for the next call; a server whose port
// another client has is waited for in the background, the program told, and told again when the
// page goes out; a wait that outlasts its limit drops what is sent, and a stop ends a wait.
TEST_F(TcpLineTest, ThePeerIsHeldOnlyWhileUsedAndWaitedForInTheBackground) {
  auto line = open_in_background();
  ASSERT_NE(line, nullptr) << error;
  ASSERT_TRUE(taken_in_background(*line));
  ASSERT_GE(peer, 0);
  line->transmit('x');
  EXPECT_EQ(read_some(peer, 1), "x");
  line->service(host::monotonic_us() + 3'000'000);
  EXPECT_GE(line->wait_fd(), 0) << "not allowed to let go yet";
  line->may_let_go(true);
  line->service(host::monotonic_us() + 1'000'000);
  EXPECT_GE(line->wait_fd(), 0) << "a reply may still come";
  line->service(host::monotonic_us() + host::HostLine::LET_GO_AFTER_US);
  EXPECT_TRUE(closed_by_other_end(peer)) << "the server sees the connection end";
  ::close(peer);
  peer = -1;
  line->may_let_go(false);

  // Another client has the port now.
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(held.port());
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  serve();
  const int other_peer = peer;
  ASSERT_GE(other_peer, 0);
  EXPECT_FALSE(line->ready_to_send()) << "the UART keeps its character";
  EXPECT_TRUE(service_until(*line, [&] {
    serve();
    return !notices.empty();
  }));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "COM2 is in use (process " + std::to_string(::getpid()) +
                            ", host_tests): the page waits up to 60 s for it (" + setting + ")");
  EXPECT_FALSE(line->ready_to_send()) << "still held";
  ::close(other);
  ::close(other_peer);
  peer = -1;
  ASSERT_TRUE(taken_in_background(*line));
  EXPECT_EQ(notices.back(), "COM2 is free now: the page goes out");
  line->transmit('y');
  EXPECT_EQ(read_some(peer, 1), "y");
  line->may_let_go(true);
  line->service(host::monotonic_us() + host::HostLine::LET_GO_AFTER_US);
  line->may_let_go(false);
  ::close(peer);
  peer = -1;

  // Nothing listens: the wait outlasts its limit, and what is sent is dropped, saying why.
  ::close(listener);
  listener = -1;
  EXPECT_FALSE(line->ready_to_send());
  const std::string refused_notice =
      "COM2: Connection refused: the page waits up to 60 s for it (" + setting + ")";
  EXPECT_TRUE(service_until(*line, [&] { return notices.back() == refused_notice; }))
      << notices.back();
  EXPECT_TRUE(service_late_until(*line, 61'000'000, [&] { return line->ready_to_send(); }))
      << "given up";
  line->transmit('z');
  EXPECT_EQ(line->dropped_count(), 1u);
  EXPECT_EQ(line->dropped_notice(1), "COM2: 1 character dropped, cannot connect to " + address +
                                         ": Connection refused; tried for 60 s (" + setting + ")");
  // The next call tries again, and a stop during its wait ends it.
  line->may_let_go(true);
  line->service(host::monotonic_us());
  line->may_let_go(false);
  EXPECT_FALSE(line->ready_to_send());
  line->hang_up();
  EXPECT_TRUE(line->ready_to_send());
  host::LineRefusal why = host::LineRefusal::NONE;
  EXPECT_TRUE(refused(*line, why));
  EXPECT_EQ(why, host::LineRefusal::STOPPED);
  EXPECT_EQ(error, "COM2: stopped while waiting for " + address);
}

// Two pagedials on one server take turns through the queue: the one behind (an editor starting)
// never connects while the first holds the peer, and takes it as soon as the first lets go.
TEST_F(TcpLineTest, LinesOnOneServerTakeTurns) {
  auto first = open_in_background();
  ASSERT_NE(first, nullptr) << error;
  ASSERT_TRUE(taken_in_background(*first));
  ASSERT_EQ(clients, 1);
  auto second = open_in_background();
  ASSERT_NE(second, nullptr) << error;
  EXPECT_FALSE(second->ready_to_send());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "COM2 is in use (process " + std::to_string(::getpid()) +
                ", host_tests): the start-up carriage return waits up to 60 s for it (" + setting +
                ")");
  second->service(host::monotonic_us() + 5'000'000);
  EXPECT_FALSE(second->ready_to_send());
  serve();
  EXPECT_EQ(clients, 1) << "the one behind did not knock out of turn";
  first->may_let_go(true);
  first->service(host::monotonic_us() + host::HostLine::LET_GO_AFTER_US);
  ::close(peer);
  peer = -1;
  ASSERT_TRUE(taken_in_background(*second));
  EXPECT_EQ(clients, 2);
  EXPECT_EQ(notices.back(), "COM2 is free now");
}

// The editor's start-up carriage return finds the server held and its wait runs out: only that
// character is dropped (told after the run), and a page called meanwhile is waited for in its own
// turn, with a notice of its own and a whole wait. What the server sends before the line has sent
// anything (the last client's modem's replies) is no reply to the page.
TEST_F(TcpLineTest, TheStartUpWaitsAloneAndWhatCameBeforeIsNoReply) {
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(held.port());
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  serve();
  const int other_peer = peer;
  ASSERT_GE(other_peer, 0);
  auto line = open_in_background();
  ASSERT_NE(line, nullptr) << error;
  EXPECT_FALSE(line->ready_to_send()) << "the start-up's carriage return waits";
  const std::string holder = "(process " + std::to_string(::getpid()) + ", host_tests)";
  EXPECT_TRUE(service_until(*line, [&] {
    serve();
    return !notices.empty();
  }));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "COM2 is in use " + holder +
                            ": the start-up carriage return waits up to 60 s for it (" + setting +
                            ")");
  EXPECT_TRUE(service_late_until(*line, 61'000'000, [&] {
    serve();
    return line->ready_to_send();
  })) << "given up";
  line->transmit('\r');
  EXPECT_EQ(line->dropped_count(), 0u) << "no call's character, and no notice over the page's";
  EXPECT_NE(line->report().find("COM2 " + setting +
                                ": the start-up carriage return was not sent: " + address +
                                " closed the connection at once, saying \"Port already in use\"; "
                                "it is in use by another client " +
                                holder + "; waited 60 s for its turn"),
            std::string::npos)
      << line->report();

  EXPECT_FALSE(line->ready_to_send()) << "the page's first character waits for its own turn";
  EXPECT_TRUE(service_until(*line, [&] {
    serve();
    return notices.size() == 2;
  }));
  EXPECT_EQ(notices.back(),
            "COM2 is in use " + holder + ": the page waits up to 60 s for it (" + setting + ")");
  line->service(host::monotonic_us() + 30'000'000);
  EXPECT_FALSE(line->ready_to_send()) << "still within the page's own wait";
  // The other client leaves; its modem's last reply is still on its way to the next client.
  ::close(other);
  ::close(other_peer);
  peer = -1;
  EXPECT_TRUE(service_until(*line, [&] {
    if (peer < 0) {
      serve();
      if (peer >= 0) {
        EXPECT_GT(::write(peer, "\r\nOK\r\n", 6), 0);
      }
    }
    return line->ready_to_send();
  }));
  EXPECT_EQ(notices.back(), "COM2 is free now: the page goes out");
  EXPECT_EQ(line_test::take_received(*line), "") << "what came before was not the page's";
  line_test::expect_bytes_both_ways(*line, peer, "A", "\r\nNO CARRIER\r\n");
  EXPECT_EQ(line->dropped_count(), 0u) << "nothing of the page was dropped";
}

TEST_F(TcpLineTest, MalformedAddresses) {
  host::LineOptions options;
  const struct {
    const char* setting;
    const char* error;
  } cases[] = {
      {"tcp:localhost",
       "COM1: \"tcp:localhost\" needs a host and a port from 1 to 65535, as tcp:HOST:PORT"},
      {"tcp::23", "COM1: \"tcp::23\" needs a host and a port from 1 to 65535, as tcp:HOST:PORT"},
      {"tcp:127.0.0.1:",
       "COM1: \"tcp:127.0.0.1:\" needs a host and a port from 1 to 65535, as tcp:HOST:PORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(host::open_line(c.setting, 1, options, error), nullptr);
    EXPECT_EQ(error, c.error);
  }
}

TEST(TcpAddress, HostAndPortSplit) {
  std::string host;
  std::string port;
  // The brackets keep the colons of an IPv6 address apart from the one before the port, and are
  // taken off the host.
  EXPECT_TRUE(host::split_host_port("[::1]:2323", host, port));
  EXPECT_EQ(host, "::1");
  EXPECT_EQ(port, "2323");
  // The port stays text, so a service name passes through as it is.
  EXPECT_TRUE(host::split_host_port("modem.example:telnet", host, port));
  EXPECT_EQ(host, "modem.example");
  EXPECT_EQ(port, "telnet");
}

}  // namespace
