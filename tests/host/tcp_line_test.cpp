// A COM port on a TCP connection, against a loopback listener.
#include "host/lines/tcp_line.h"
#include "host/common/monotonic_clock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "host/lines/device_setting.h"
#include "host/lines/fd_line.h"
#include "tests/host/line_waits.h"
#include "tests/sim/held_port.h"

namespace {

using line_test::read_some;
using line_test::service_until;

class TcpLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    setting = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  void TearDown() override {
    if (peer >= 0) ::close(peer);
    if (listener >= 0) ::close(listener);
  }
  std::unique_ptr<host::HostLine> connect() {
    host::LineOptions options;
    auto line = host::open_line(setting, 2, options, error);
    pollfd p{listener, POLLIN, 0};
    if (line && ::poll(&p, 1, line_test::DEADLINE_MS) == 1) {
      peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return line;
  }

  int listener = -1;
  int peer = -1;
  std::string setting;
  std::string error;
};

TEST_F(TcpLineTest, BytesBothWays) {
  auto line = connect();
  ASSERT_NE(line, nullptr) << error;
  ASSERT_GE(peer, 0);
  EXPECT_EQ(line->modem_status(), pc::LINE_DSR | pc::LINE_CTS);
  line_test::expect_bytes_both_ways(*line, peer, "ATDT555,,,123#\r\xFF",
                                    std::string("\r\nOK\r\n\xFF\0", 8));
  line->close();
  EXPECT_EQ(line->report(), "");
}

TEST_F(TcpLineTest, APeerThatGoesIsReportedAndWhatIsSentIsDropped) {
  auto line = connect();
  ASSERT_NE(line, nullptr) << error;
  line_test::expect_loss_reported(*line, peer, 3,
                                  "COM2 " + setting +
                                      ": the peer closed the connection after 2 characters were "
                                      "sent; 3 sent afterwards were dropped\n");
}

TEST_F(TcpLineTest, APeerThatRestartsIsReconnectedAndGetsWhatIsSentThen) {
  const sim::HeldPort held;
  ASSERT_NE(held.port(), 0);
  ::close(listener);
  listener = sim::listen_on_loopback(held.port());
  ASSERT_GE(listener, 0);
  setting = "tcp:127.0.0.1:" + std::to_string(held.port());
  auto line = connect();
  ASSERT_NE(line, nullptr) << error;
  // The server restarts: the connection and the listener go, then a listener comes back.
  ::close(peer);
  peer = -1;
  ::close(listener);
  listener = -1;
  EXPECT_TRUE(service_until(*line, [&] { return line->modem_status() == 0; }));
  for (const char c : std::string("ATDT5\r")) line->transmit(static_cast<uint8_t>(c));
  EXPECT_EQ(line->dropped_count(), 6u);
  EXPECT_EQ(line->dropped_notice(6),
            "COM2: 6 characters dropped, no peer is connected (" + setting + ")");
  // Tries go on while nothing listens, none of them blocking, at most a second apart.
  const uint64_t give_up = host::monotonic_us() + 500000;
  while (host::monotonic_us() < give_up) {
    const uint64_t now = host::monotonic_us();
    ASSERT_LE(line->next_timer_us(), now + host::FdLine::LAST_RETRY_US);
    line->service(now);
    // A try that blocked would wait out its second; a loaded machine may hold one back a while.
    EXPECT_LT(host::monotonic_us() - now, 500000u) << "a try blocked";
    pollfd p{line->wait_fd(), POLLOUT, 0};
    ::poll(&p, line->wait_fd() >= 0 ? 1 : 0,
           static_cast<int>((std::max(line->next_timer_us(), now) - now) / 1000 + 1));
  }
  EXPECT_EQ(line->modem_status(), 0);

  listener = sim::listen_on_loopback(held.port());
  ASSERT_GE(listener, 0) << "the port is free again";
  EXPECT_TRUE(service_until(*line, [&] { return line->modem_status() != 0; }))
      << "back within a second of the peer";
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, line_test::DEADLINE_MS), 1);
  peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  for (const char c : std::string("ATDT6\r")) line->transmit(static_cast<uint8_t>(c));
  EXPECT_EQ(read_some(peer, 6), "ATDT6\r");
  line->close();
  EXPECT_EQ(line->report(), "COM2 " + setting +
                                ": the peer closed the connection after 0 characters were sent; "
                                "it came back; 6 sent while it was away were dropped\n");
}

TEST_F(TcpLineTest, WritingToAPeerThatHasGoneNeverKillsOrBlocks) {
  auto line = connect();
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
  auto line = connect();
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

TEST_F(TcpLineTest, RefusedAndMalformedAddresses) {
  const sim::HeldPort held;  // nothing listens there, and nothing else can
  ASSERT_NE(held.port(), 0);
  setting = "tcp:127.0.0.1:" + std::to_string(held.port());
  host::LineOptions options;
  EXPECT_EQ(host::open_line(setting, 2, options, error), nullptr);
  EXPECT_EQ(error, "COM2: cannot connect to " + setting.substr(4) + ": Connection refused");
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
  EXPECT_TRUE(host::split_host_port("[::1]:2323", host, port));
  EXPECT_EQ(host, "::1");
  EXPECT_EQ(port, "2323");
  EXPECT_TRUE(host::split_host_port("modem.example:telnet", host, port));
  EXPECT_EQ(host, "modem.example");
  EXPECT_EQ(port, "telnet");
}

}  // namespace
