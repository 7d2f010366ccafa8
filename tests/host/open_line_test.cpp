// Choosing a COM port's line from its setting.
#include <gtest/gtest.h>

#include "host/common/monotonic_clock.h"
#include "host/lines/host_line.h"
#include "tests/sim/sim_pc.h"

namespace {

TEST(OpenLine, ModemNoneAndUnknownSettings) {
  sim::SimFiles files;
  host::LineOptions options;
  options.modem_log = files.path("calls.log").string();
  std::string error = "stale";

  auto modem = host::open_line("modem", 2, options, error);
  ASSERT_NE(modem, nullptr);
  EXPECT_EQ(error, "");
  EXPECT_EQ(modem->wait_fd(), -1);
  EXPECT_EQ(modem->modem_status(), pc::LINE_CTS | pc::LINE_DSR);
  EXPECT_EQ(modem->next_timer_us(), pc::NEVER);
  EXPECT_FALSE(files.exists("calls.log")) << "the log waits for a call to write";
  modem->close();

  error = "stale";
  EXPECT_EQ(host::open_line("none", 3, options, error), nullptr);
  EXPECT_EQ(error, "");

  EXPECT_EQ(host::open_line("modem2", 1, options, error), nullptr);
  EXPECT_EQ(error, "COM1: \"modem2\" is none of modem, tty:PATH, tcp:HOST:PORT, pty, none");

  // A log that cannot be opened stops no run: the modem's report tells the calls it lost.
  options.modem_log = files.path("no/such/dir/modem.log").string();
  EXPECT_NE(host::open_line("modem", 2, options, error), nullptr);
  EXPECT_EQ(error, "");
}

TEST(OpenLine, MonotonicClockMovesForward) {
  // Equal readings are allowed, since two calls can fall within the same microsecond.
  const uint64_t first = host::monotonic_us();
  const uint64_t second = host::monotonic_us();
  EXPECT_GT(first, 0u);
  EXPECT_GE(second, first);
}

}  // namespace
