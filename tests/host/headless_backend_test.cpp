// The back end without a terminal that pagedial page and list run on: it waits on the lines and
// their timers, and a stop request reaches the program and hangs the lines up at once.
#include "host/commands/headless_backend.h"

#include <gtest/gtest.h>

#include <csignal>

#include "host/common/signals.h"
#include "tests/host/pipe_line.h"

namespace {

using host_test::PipeLine;

constexpr uint64_t SOON = 2000000;  // a deadline the waits below never reach

TEST(HeadlessBackend, IdleWaitServesTheLinesOnInputAndOnTheirTimers) {
  host::install_signal_handlers();
  PipeLine com1;
  PipeLine com2;
  host::HeadlessBackend backend({&com1, nullptr, &com2, nullptr});
  EXPECT_EQ(backend.serial_line(0), &com1);
  EXPECT_EQ(backend.serial_line(1), nullptr);
  com2.timer = backend.now_us() + 1000;
  backend.idle_until(pc::NEVER, false);  // wakes for the timer
  ASSERT_FALSE(com2.services.empty());
  EXPECT_GE(com2.services.back(), com2.timer);
  com2.timer = pc::NEVER;
  com1.arrive('A');
  backend.idle_until(backend.now_us() + SOON, true);
  EXPECT_EQ(com1.received, "A");
  pc::Keystroke key;
  EXPECT_FALSE(backend.next_keystroke(key)) << "no keyboard";
  EXPECT_FALSE(backend.hung_up());
  host::remove_signal_handlers();
}

TEST(HeadlessBackend, AStopRequestReachesTheProgramAndHangsTheLinesUp) {
  const struct {
    int signal;
    bool hang_up;  // else Ctrl-Break
  } stops[] = {{SIGTERM, true}, {SIGHUP, true}, {SIGINT, false}};
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.signal);
    host::install_signal_handlers();
    PipeLine com1;
    host::HeadlessBackend backend({&com1, nullptr, nullptr, nullptr});
    raise(stop.signal);
    backend.idle_until(backend.now_us() + SOON, false);
    EXPECT_EQ(backend.hung_up(), stop.hang_up);
    EXPECT_EQ(backend.take_break(), !stop.hang_up);
    EXPECT_EQ(com1.hang_ups, 1);
    host::remove_signal_handlers();
  }
}

}  // namespace
