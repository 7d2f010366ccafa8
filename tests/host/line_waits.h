// Waiting on real descriptors in tests: poll with a deadline, never a sleep. And the checks that
// every line on a descriptor (a TCP peer, a serial device) passes, given the other end's
// descriptor.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "host/common/monotonic_clock.h"
#include "host/lines/host_line.h"

namespace line_test {

inline constexpr int DEADLINE_MS = 3000;

// Services `line` whenever its descriptor is ready, until `done` holds or the deadline passes.
inline bool service_until(host::HostLine& line, const std::function<bool()>& done,
                          int deadline_ms = DEADLINE_MS) {
  const uint64_t deadline = host::monotonic_us() + static_cast<uint64_t>(deadline_ms) * 1000;
  while (true) {
    line.service(host::monotonic_us());
    if (done()) return true;
    const uint64_t now = host::monotonic_us();
    if (now >= deadline) return false;
    uint64_t wake = deadline;
    if (line.next_timer_us() < wake) wake = std::max(line.next_timer_us(), now);
    pollfd p{line.wait_fd(), static_cast<short>(POLLIN | (line.wants_output() ? POLLOUT : 0)), 0};
    ::poll(&p, line.wait_fd() >= 0 ? 1 : 0, static_cast<int>((wake - now + 999) / 1000));
  }
}

// Reads from `fd` until `count` bytes have come or the deadline passes.
inline std::string read_some(int fd, size_t count, int deadline_ms = DEADLINE_MS) {
  std::string text;
  const uint64_t deadline = host::monotonic_us() + static_cast<uint64_t>(deadline_ms) * 1000;
  while (text.size() < count) {
    const uint64_t now = host::monotonic_us();
    if (now >= deadline) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>((deadline - now + 999) / 1000)) <= 0) break;
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// What the line has received so far.
inline std::string take_received(host::HostLine& line) {
  std::string text;
  uint8_t byte = 0;
  uint8_t errors = 0;
  while (line.receive(byte, errors)) text += static_cast<char>(byte);
  return text;
}

// `sent` leaves through the line and `reply` comes back through it, both byte for byte.
inline void expect_bytes_both_ways(host::HostLine& line, int other_end, const std::string& sent,
                                   const std::string& reply) {
  for (const char c : sent) line.transmit(static_cast<uint8_t>(c));
  EXPECT_EQ(read_some(other_end, sent.size()), sent);
  ASSERT_EQ(::write(other_end, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  std::string got;
  EXPECT_TRUE(service_until(line, [&] {
    got += take_received(line);
    return got.size() >= reply.size();
  }));
  EXPECT_EQ(got, reply);
}

// The other end goes after "AT" has been sent: the line notices without blocking, its status
// lines drop, the `dropped` characters sent next are lost, and the report after closing is
// `report`.
inline void expect_loss_reported(host::HostLine& line, int& other_end, int dropped,
                                 const std::string& report) {
  line.transmit('A');
  line.transmit('T');
  EXPECT_EQ(read_some(other_end, 2), "AT");
  ::close(other_end);
  other_end = -1;
  EXPECT_TRUE(service_until(line, [&] { return line.wait_fd() < 0; }));
  EXPECT_EQ(line.modem_status(), 0);
  for (int i = 0; i < dropped; ++i) line.transmit('+');
  line.close();
  EXPECT_EQ(line.report(), report);
}

}  // namespace line_test
